"""What a statement with its params becomes on every entry point: no value is dropped, a clause
that nothing can carry out fails before anything is sent, and errors point into the caller's text."""

import asyncio
import uuid

import pytest

import pyzorv

ROWS = [{"id": i, "vector": [0.1 * i, 0.2]} for i in (1, 2, 3)]
UPSERT = "UPSERT INTO {c} VALUES ? WAIT true"


@pytest.fixture(params=["rest", "grpc"])
def transport(request, qdrant_url):
    """The Client arguments of one transport: (url, use_grpc)."""
    if request.param == "grpc":
        return request.getfixturevalue("qdrant_grpc_url"), True
    return qdrant_url, False


@pytest.fixture
def client(transport):
    url, use_grpc = transport
    with pyzorv.Client(url, use_grpc=use_grpc) as opened:
        yield opened


@pytest.fixture
def collection(client):
    name = f"paths_{uuid.uuid4().hex[:10]}"
    client.execute(f"CREATE COLLECTION {name} (v VECTOR(2, DOT))")
    yield name
    client.execute(f"DROP COLLECTION {name}")


def count(client, name):
    return client.execute(f"COUNT FROM {name}").results[0]["data"]["count"]


def entry_points(client):
    """Every way a text and its params become a statement, as (name, call)."""

    def analyze(text, params):
        report = client.explain_analyze(text, params=params)
        if not report["ok"]:
            raise RuntimeError(report)

    async def run_async(text, params):
        return await client.execute_async(text, params=params)

    return [
        ("execute", lambda text, params: client.execute(text, params=params)),
        ("execute_async", lambda text, params: asyncio.run(run_async(text, params))),
        ("explain_analyze", analyze),
        ("compile", pyzorv.compile),
        ("bind", pyzorv.bind),
        ("Stmt.bind", lambda text, params: pyzorv.parse(text)[0].bind(params)),
    ]


@pytest.mark.parametrize(
    ("params", "message"),
    [
        # A list of rows as the only params entry is that statement's own positional container.
        ([ROWS], "too many positional parameters provided: bound 1, but 3 were supplied"),
        ([1, 2], "too many positional parameters provided: bound 1, but 2 were supplied"),
    ],
)
def test_left_over_positional_values_fail_everywhere_and_send_nothing(client, collection, params, message):
    text = UPSERT.format(c=collection)
    for name, call in entry_points(client):
        with pytest.raises(pyzorv.ZorvValidationError) as raised:
            call(text, params)
        assert (name, raised.value.code, str(raised.value)) == (
            name,
            "ZORV-BIND-UNUSED-PARAMS",
            f"[ZORV-BIND-UNUSED-PARAMS] {message}",
        )
    assert count(client, collection) == 0


def test_all_rows_as_one_value_are_all_written(client, collection):
    text = UPSERT.format(c=collection)
    assert "3 point(s)" in client.execute(text, params=[[ROWS]]).results[0]["message"]
    assert count(client, collection) == 3
    assert str(pyzorv.parse(text)[0].bind([[ROWS]])).count("{id: ") == 3
    assert len(pyzorv.compile(text, [[ROWS]])["payload"]["points"]) == 3


def test_the_entry_points_agree_on_a_short_vector_in_a_list(client, collection):
    # Two floats in a list of one entry are that statement's two positional values, not a vector.
    text = f"QUERY ? FROM {collection} LIMIT 1"
    for name, call in entry_points(client):
        with pytest.raises(pyzorv.ZorvValidationError) as raised:
            call(text, [[0.0, 1.0]])
        assert (name, str(raised.value)) == (
            name,
            "[ZORV-BIND-UNUSED-PARAMS] too many positional parameters provided: bound 1, but 2 were supplied",
        )


def test_compile_shows_what_execute_does_with_a_text(client, collection):
    # Named rows are written into the text, where a list of rows is not a VALUES clause.
    text = f"UPSERT INTO {collection} VALUES :rows WAIT true"
    raised = []
    for name, call in entry_points(client)[:4]:
        with pytest.raises(pyzorv.ZorvSyntaxError) as error:
            call(text, {"rows": ROWS})
        raised.append((name, str(error.value)))
    assert {message for _, message in raised} == {
        "[ZORV-PARSE-EXPECTED] each UPSERT row must be an object ({id: \u2026, \u2026}), not a list at "
        f"{text.index(':rows')}..{text.index(' WAIT')}"
    }, raised
    assert count(client, collection) == 0
    # A statement-scoped list of one entry is that statement's container everywhere.
    one = f"COUNT FROM {collection} WHERE k = ?"
    assert client.explain_analyze(one, params=[["x"]])["ok"]
    assert pyzorv.compile(one, [["x"]])["payload"]["filter"] == pyzorv.compile(one, ["x"])["payload"]["filter"]
    script = f"{one}; QUERY ? FROM {collection} LIMIT 1"
    assert pyzorv.bind(script, [["x"], [[0.5, 0.5]]]) == (
        f"COUNT FROM {collection} WHERE k = 'x'; QUERY [0.5, 0.5] FROM {collection} LIMIT 1"
    )


def test_a_shared_container_must_be_taken_by_the_statements_together(client, collection):
    first, second = pyzorv.parse(f"COUNT FROM {collection} WHERE k = ?; COUNT FROM {collection} WHERE k = ?")
    report = client.execute([first, second], params=["a", "b"])
    assert [result["ok"] for result in report.results] == [True, True]
    with pytest.raises(pyzorv.ZorvValidationError) as raised:
        client.execute([first, second], params=["a", "b", "c"])
    assert str(raised.value) == (
        "[ZORV-BIND-UNUSED-PARAMS] too many positional parameters provided: bound 2, but 3 were supplied"
    )


def test_statement_scoped_params_reach_each_statement_of_a_script(client, collection):
    text = f"UPSERT INTO {collection} VALUES ? WAIT true; UPSERT INTO {collection} VALUES ? WAIT true"
    report = client.execute(text, params=[[ROWS[0]], [ROWS[1]]])
    assert [result["ok"] for result in report.results] == [True, True]
    assert count(client, collection) == 2


EMBED_STATEMENTS = [
    "UPSERT INTO {c} VALUES {{id: 1, vector: {{dense: [0.1, 0.2]}}, body: 'red running shoes'}} "
    "EMBED body INTO sparse USING SPARSE MODEL 'qdrant/bm25' WAIT true",
    "UPSERT INTO {c} VALUES {{id: 1, body: 'red running shoes'}} USING DENSE MODEL 'some/model' WAIT true",
]


@pytest.mark.parametrize("statement", EMBED_STATEMENTS)
def test_embeddings_asked_of_a_client_without_embedder_fail_before_anything_is_sent(client, statement):
    name = f"paths_missing_{uuid.uuid4().hex[:10]}"
    text = statement.format(c=name)
    expected = (
        f"[ZORV-EMBEDDING] UPSERT into '{name}' asks for embeddings (EMBED or USING \u2026 MODEL) but the client "
        "has no embedder; configure Client(embedder=\u2026) or give the vectors"
    )
    for call in (client.execute, client.explain_analyze):
        with pytest.raises(pyzorv.ZorvExecutionError) as raised:
            call(text)
        assert (raised.value.code, raised.value.kind, str(raised.value)) == ("ZORV-EMBEDDING", "Execution", expected)
    # The missing collection was not created for it.
    assert name not in client.execute("SHOW COLLECTIONS").results[0]["data"]["collections"]


def test_a_batch_member_asking_for_embeddings_is_embedded_or_refused(client, transport):
    name = f"paths_batch_{uuid.uuid4().hex[:10]}"
    client.execute(f"CREATE COLLECTION {name} (dense VECTOR(2, DOT), sparse SPARSE)")
    batch = (
        f"BATCH {{ UPSERT INTO {name} VALUES {{id: 1, vector: {{dense: [0.1, 0.2]}}, body: 'red running shoes'}} "
        f"EMBED body INTO sparse USING SPARSE MODEL 'qdrant/bm25'; DELETE FROM {name} WHERE id = 3 }} WAIT true"
    )
    try:
        with pytest.raises(pyzorv.ZorvExecutionError) as raised:
            client.execute(batch)
        assert raised.value.code == "ZORV-EMBEDDING"
        assert count(client, name) == 0
        # BM25 is computed by the client, so an embedder whose endpoint is never called will do.
        url, use_grpc = transport
        embedder = pyzorv.HttpEmbedder("http://127.0.0.1:9/unused", "m", 2)
        with pyzorv.Client(url, use_grpc=use_grpc, embedder=embedder) as embedding:
            assert embedding.execute(batch).ok
        point = client.execute(f"SCROLL FROM {name} WITH VECTOR LIMIT 1").hits()[0]
        assert sorted(point.vector) == ["dense", "sparse"] and len(point.vector["sparse"]["indices"]) == 3
    finally:
        client.execute(f"DROP COLLECTION {name}")


def test_text_rows_without_embedder_keep_their_implicit_collection(client):
    name = f"paths_text_{uuid.uuid4().hex[:10]}"
    try:
        client.execute(f"UPSERT INTO {name} VALUES {{id: 1, body: 'red running shoes'}} WAIT true")
        assert count(client, name) == 1
    finally:
        client.execute(f"DROP COLLECTION {name}")


VECTOR = [0.5] * 64
# (text, params, the caller's span of the error): after a 64-number vector is written in, the
# error still points at what the caller wrote.
SPAN_CASES = [
    ("QUERY :v FROM shop USING dense LIMIT :n", {"v": VECTOR, "n": "ten"}, (37, 39)),
    ("QUERY :v FROM shop LIMT 3", {"v": VECTOR}, (19, 23)),
    ("QUERY ? FROM shop USING dense LIMIT ?", [VECTOR, "ten"], (36, 37)),
    # a value longer than its placeholder before the error, which a list and EXPLAIN ANALYZE map too
    ("QUERY [0.5] FROM shop USING dense WHERE name = :n AND a = : x LIMIT 3",
     {"n": "a much longer value than the placeholder", "x": 1}, (58, 61)),
]


@pytest.mark.parametrize(("text", "params", "span"), SPAN_CASES)
def test_errors_after_text_binding_point_into_the_callers_text(client, text, params, span):
    def in_list(t, params):
        return client.execute([t], params=params)

    def awaited(t, params):
        async def run():
            return await client.execute_async(t, params=params)
        return asyncio.run(run())

    for call in (client.execute, client.explain_analyze, in_list, awaited, client.compile, pyzorv.compile):
        with pytest.raises(pyzorv.ZorvSyntaxError) as raised:
            call(text, params=params)
        assert raised.value.span == span
        assert str(raised.value).endswith(f" at {span[0]}..{span[1]}")
    for continued in (client.execute(text, params=params, on_error="continue"),
                      client.execute([text], params=params, on_error="continue")):
        assert continued.results[0]["message"].endswith(f" at {span[0]}..{span[1]}")
