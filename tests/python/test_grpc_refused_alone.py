"""A statement that the gRPC conversion refuses before sending is refused alone, like every other refusal before
sending: the writes before it are sent, also those that waited to share its batch request, as a script, a list of
texts and a list of Stmt, under "stop" and "continue". Inside a BATCH the refusal fails the batch call, whose
members are then sent alone under "continue", conditional upserts too: nothing of the call went out."""

import uuid

import pytest

import pyzorv
from pyzorv import Client, ZorvValidationError

BEFORE = "UPDATE {c} SET PAYLOAD = {{a: 1}} WHERE id = 1 WAIT true"
AFTER = "UPSERT INTO {c} VALUES {{id: 2, vector: [0.5, 1.0]}} WAIT true"

# A statement of the same collection and WAIT as its neighbours, the code that refuses it, its operation.
REFUSED = [
    ("UPSERT INTO {c} VALUES {{id: 3, vector: [1.0, 1.0], n: 18446744073709551615}} WAIT true",
     "ZORV-GRPC-VALUE-INT", "UPSERT"),
    ("DELETE FROM {c} WHERE tag = null WAIT true", "ZORV-GRPC-MATCH-VALUE", "DELETE"),
    ("DELETE FROM {c} WHERE ts > 'abc' WAIT true", "ZORV-GRPC-RANGE-TYPE", "DELETE"),
    ("UPDATE {c} SET PAYLOAD = {{n: 18446744073709551615}} WHERE id = 1 WAIT true", "ZORV-GRPC-VALUE-INT",
     "UPDATE_PAYLOAD"),
    ("DELETE PAYLOAD a FROM {c} WHERE ts BETWEEN 5 AND '2024-01-01T00:00:00Z' WAIT true", "ZORV-GRPC-RANGE-TYPE",
     "DELETE_PAYLOAD"),
]


@pytest.fixture(scope="module")
def clients(qdrant_url, qdrant_grpc_url):
    with Client(qdrant_url) as rest, Client(qdrant_grpc_url, use_grpc=True) as grpc:
        yield rest, grpc


@pytest.fixture
def collection(clients):
    rest, _ = clients
    name = "refused_alone_" + uuid.uuid4().hex[:12]
    rest.execute([f"CREATE COLLECTION {name} (v VECTOR(2, DOT))",
                  f"UPSERT INTO {name} VALUES {{id: 1, vector: [1.0, 0.5]}} WAIT true"])
    try:
        yield name
    finally:
        rest.execute(f"DROP COLLECTION {name}")


def as_query(texts, form):
    if form == "script":
        return "; ".join(texts)
    if form == "texts":
        return texts
    return [pyzorv.parse(text)[0] for text in texts]


def contents(rest, collection):
    return {hit.id: hit.payload for hit in rest.execute(f"SCROLL FROM {collection} LIMIT 10").hits()}


@pytest.mark.parametrize("refused, code, operation", REFUSED, ids=range(len(REFUSED)))
@pytest.mark.parametrize("form", ["script", "texts", "stmts"])
def test_the_writes_before_a_statement_grpc_refuses_are_sent(clients, collection, form, refused, code, operation):
    rest, grpc = clients
    texts = [template.format(c=collection) for template in (BEFORE, refused, AFTER)]
    with pytest.raises(ZorvValidationError) as raised:
        grpc.execute(as_query(texts, form))
    assert raised.value.code == code
    assert contents(rest, collection) == {1: {"a": 1}}

    report = grpc.execute(as_query(texts, form), on_error="continue")
    assert [(result["ok"], result["operation"]) for result in report.results] == \
        [(True, "UPDATE_PAYLOAD"), (False, operation), (True, "UPSERT")]
    assert report.results[1]["message"].startswith(f"[{code}] ")
    assert contents(rest, collection) == {1: {"a": 1}, 2: {}}


BATCH = ("BATCH {{ UPDATE {c} SET PAYLOAD = {{a: 1}} WHERE id = 1; "
         "UPSERT INTO {c} VALUES {{id: 3, vector: {{v: [1.0, 1.0]}}, n: 18446744073709551615}}; "
         "UPSERT INTO {c} VALUES {{id: 4, vector: {{v: [0.5, 0.5]}}}} }} WAIT true")


@pytest.mark.parametrize("on_error", ["stop", "continue"])
def test_a_batch_member_grpc_refuses_fails_alone_under_continue(clients, collection, on_error):
    """The refusal fails the batch call. Under "stop" that ends the BATCH with nothing sent; under "continue" every
    other member is sent alone with its own result, and the refused one fails with the refusal's code."""
    rest, grpc = clients
    script = f"UPSERT INTO {collection} VALUES {{id: 2, vector: [0.5, 1.0]}} WAIT true; " + BATCH.format(c=collection)
    if on_error == "stop":
        with pytest.raises(ZorvValidationError) as raised:
            grpc.execute(script)
        assert raised.value.code == "ZORV-GRPC-VALUE-INT"
        assert contents(rest, collection) == {1: {}, 2: {}}
        return
    report = grpc.execute(script, on_error=on_error)
    assert [(result["ok"], result["operation"]) for result in report.results] == \
        [(True, "UPSERT"), (True, "UPDATE_PAYLOAD"), (False, "UPSERT"), (True, "UPSERT")]
    assert report.results[2]["message"].startswith("[ZORV-GRPC-VALUE-INT] ")
    assert contents(rest, collection) == {1: {"a": 1}, 2: {}, 4: {}}


def test_rest_sends_the_whole_batch(clients, collection):
    rest, _ = clients
    report = rest.execute(BATCH.format(c=collection), on_error="continue")
    assert [result["ok"] for result in report.results] == [True, True, True]
    assert contents(rest, collection) == {1: {"a": 1}, 3: {"n": 18446744073709551615}, 4: {}}


# BATCH members are sent as written: their vectors name the collection's.
CONDITIONAL = [
    "UPSERT INTO {c} VALUES {{id: 7, vector: {{v: [1.0, 1.0]}}}} UPDATE MODE insert_only",
    "UPSERT INTO {c} VALUES {{id: 7, vector: {{v: [1.0, 1.0]}}}} UPDATE FILTER id = 7",
]
WITH_CONDITIONAL = ("BATCH {{ {conditional}; "
                    "UPSERT INTO {c} VALUES {{id: 3, vector: {{v: [1.0, 1.0]}}, n: 18446744073709551615}}; "
                    "UPSERT INTO {c} VALUES {{id: 4, vector: {{v: [1.0, 0.5]}}}} }} WAIT true")


@pytest.mark.parametrize("conditional", CONDITIONAL, ids=["insert_only", "filter"])
@pytest.mark.parametrize("on_error", ["stop", "continue"])
def test_a_conditional_member_of_a_batch_refused_unsent_is_sent_alone(clients, collection, conditional, on_error):
    """The batch call never went out, so nothing of it was applied: under "continue" the conditional member is
    sent alone too, with its own result. Under "stop" nothing of the BATCH is sent."""
    rest, grpc = clients
    batch = WITH_CONDITIONAL.format(conditional=conditional.format(c=collection), c=collection)
    if on_error == "stop":
        with pytest.raises(ZorvValidationError) as raised:
            grpc.execute(batch)
        assert raised.value.code == "ZORV-GRPC-VALUE-INT"
        assert contents(rest, collection) == {1: {}}
        return
    report = grpc.execute(batch, on_error=on_error)
    assert [(result["ok"], result["operation"]) for result in report.results] == \
        [(True, "UPSERT"), (False, "UPSERT"), (True, "UPSERT")]
    assert report.results[1]["message"].startswith("[ZORV-GRPC-VALUE-INT] ")
    assert contents(rest, collection) == {1: {}, 4: {}, 7: {}}


@pytest.mark.parametrize("transport", ["rest", "grpc"])
def test_a_conditional_member_of_a_batch_the_server_refused_is_not_sent_again(clients, collection, transport):
    """The batch call went out and the server refused it at a vector of the wrong size: the conditional member may
    have been applied, so it gets the call's error; the others are sent alone."""
    rest, grpc = clients
    client = rest if transport == "rest" else grpc
    batch = ("BATCH {{ UPSERT INTO {c} VALUES {{id: 7, vector: {{v: [1.0, 1.0]}}}} UPDATE MODE insert_only; "
             "UPSERT INTO {c} VALUES {{id: 3, vector: {{v: [1.0, 1.0, 1.0]}}}}; "
             "UPSERT INTO {c} VALUES {{id: 4, vector: {{v: [1.0, 0.5]}}}} }} WAIT true").format(c=collection)
    report = client.execute(batch, on_error="continue")
    # Sent again alone, the insert_only member would have succeeded: it carries the call's error instead.
    assert [result["ok"] for result in report.results] == [False, False, True]
    assert "dimension" in report.results[0]["message"].lower(), report.results[0]["message"]
    assert 4 in contents(rest, collection)
