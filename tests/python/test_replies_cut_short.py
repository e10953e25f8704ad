"""Writes whose outcome the client cannot know, with stand-ins in front of a real server. A REST reply cut short
(in its head, in its body) or never sent, or a gRPC reply held past the call's deadline, leaves the write applied:
every road says that the request may have reached the server, with its request id. A batch request lost that way
may have applied the writes it carried: a write sent again alone that then fails says so too. A read before a
statement that fails leaves the statement unsent, and an ALTER says so as an UPSERT does; an answer to that read
that is the statement's own never says that the statement may have reached the server."""

import asyncio
import re
import time
import uuid

import grpc
import pytest

import pyzorv
from pyzorv import pyzorv as native
from grpc_stand_in import GrpcStandIn
from recording_proxy import RecordingProxy

MAY_HAVE_REACHED = "; the request may have reached the server"


@pytest.fixture
def collection(qdrant_url):
    """Points 1 and 2, keyed "k1" and "k2", in a collection with one named vector."""
    name = "cut_" + uuid.uuid4().hex[:10]
    with pyzorv.Client(qdrant_url) as client:
        client.execute(f"CREATE COLLECTION {name} (v VECTOR(2, DOT))")
        client.execute(
            f"UPSERT INTO {name} VALUES {{id: 1, vector: {{v: [1.0, 0.0]}}, k: 'k1'}},"
            f" {{id: 2, vector: {{v: [0.0, 1.0]}}, k: 'k2'}} WAIT true"
        )
        yield name
        client.execute(f"DROP COLLECTION {name}")


def spoiled_writes(answer):
    """An intercept that passes every write on to the server and spoils its reply with `answer`."""
    return lambda method, path: answer if method != "GET" else None


def marks(qdrant_url, collection, key="u"):
    """{point id: its payload value under `key`}, read straight from the server."""
    with pyzorv.Client(qdrant_url) as client:
        hits = client.execute(f"SCROLL FROM {collection} WITH PAYLOAD true LIMIT 10").hits()
    return {hit.id: hit.payload.get(key) for hit in hits}


def eventually(read, expected):
    """`read()` once it equals `expected`, waiting up to 10 s for writes the server acknowledged unapplied."""
    deadline = time.monotonic() + 10
    while (seen := read()) != expected and time.monotonic() < deadline:
        time.sleep(0.05)
    return seen


def says_it_may_have_arrived(text, request_id):
    """The words, then the request id the error names."""
    return f"{MAY_HAVE_REACHED} (request id: {request_id})" in text


def run_road(client, road, collection):
    """Sets u = 'x' on point 1 (and on point 2 where the road takes two writes); the error it raised or the failed
    result's message."""
    one = f"UPDATE {collection} SET PAYLOAD = {{u: 'x'}} WHERE k = 'k1' WAIT true"
    two = f"UPDATE {collection} SET PAYLOAD = {{u: 'x'}} WHERE k = 'k2' WAIT true"
    try:
        if road == "execute":
            client.execute(one)
        elif road == "script":
            client.execute(f"{one}; {two}")
        elif road == "BATCH":
            client.execute(f"BATCH {{ {one[:-10]}; {two[:-10]} }} WAIT true")
        elif road == "execute_async":
            async def bounded():
                return await asyncio.wait_for(client.execute_async(one), 60)

            asyncio.run(bounded())
        elif road == "EXPLAIN ANALYZE":
            client.explain_analyze(one)
        else:
            report = client.upsert_many(collection, [{"id": 3, "vector": {"v": [0.5, 0.5]}, "u": "x"}],
                                        on_error="continue")
            assert not report.ok
            return report.results[0]["message"]
    except pyzorv.ZorvError as error:
        assert error.request_id, error
        assert says_it_may_have_arrived(str(error), error.request_id), error
        return str(error)
    raise AssertionError("no error")


ROADS = ["execute", "script", "BATCH", "execute_async", "EXPLAIN ANALYZE", "upsert_many"]


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("spoil, code", [
    (("cut", 30), "ZORV-BACKEND-JSON"),  # inside the head, past the status line
    (("cut", -20), "ZORV-BACKEND-READ"),  # inside the body
    ("lost", "ZORV-TRANSPORT-REQUEST"),  # no reply at all
])
def test_a_write_whose_reply_breaks_off_says_it_may_have_been_applied(qdrant_url, collection, road, spoil, code):
    proxy = RecordingProxy(qdrant_url, spoiled_writes(spoil))
    try:
        with pyzorv.Client(proxy.url) as client:
            failure = run_road(client, road, collection)
    finally:
        proxy.close()
    assert failure.startswith(f"[{code}] "), failure
    writes = [request for request in proxy.requests if request[0] != "GET"]
    assert_applied_though_it_failed(qdrant_url, collection, road, failure, writes)


def assert_applied_though_it_failed(qdrant_url, collection, road, failure, writes):
    """The failure says that the request may have reached the server; the write went out once, and the server
    applied what it carried."""
    assert re.search(re.escape(MAY_HAVE_REACHED) + r" \(request id: zorv-[0-9a-f]+\)", failure), failure
    assert len(writes) == 1, writes
    expected = {1: "x", 2: "x" if road in ("script", "BATCH") else None}
    if road == "upsert_many":
        expected = {1: None, 2: None, 3: "x"}
    assert eventually(lambda: marks(qdrant_url, collection), expected) == expected


GRPC_DEADLINE = 1.5  # seconds: each call of a client made under short_grpc_deadline
DEADLINE_TEXT = "code: 'Deadline expired before operation could complete'"
HELD = ("held", 30)  # far past the deadline; the stand-in lets go when it closes


@pytest.fixture
def short_grpc_deadline():
    """Shortens the 30 s a gRPC call may take, for the clients made in the test (a test-only hook)."""
    native._set_grpc_call_deadline_ms(int(GRPC_DEADLINE * 1000))
    yield
    native._set_grpc_call_deadline_ms(None)


@pytest.mark.parametrize("road", ROADS)
def test_a_grpc_write_whose_deadline_passed_says_it_may_have_been_applied(
        qdrant_url, qdrant_grpc_url, collection, short_grpc_deadline, road):
    # The call reaches the server, which applies it; its reply is held past the call's deadline.
    stand_in = GrpcStandIn(qdrant_grpc_url, None, faults={
        "/qdrant.Points/SetPayload": HELD, "/qdrant.Points/UpdateBatch": HELD, "/qdrant.Points/Upsert": HELD})
    try:
        with pyzorv.Client(stand_in.url, use_grpc=True) as client:
            failure = run_road(client, road, collection)
    finally:
        stand_in.close()
    assert failure.startswith("[ZORV-GRPC] ") and DEADLINE_TEXT in failure, failure
    assert_applied_though_it_failed(qdrant_url, collection, road, failure, stand_in.sent())


AFTER_BATCH = "; the batch request before it may have applied it: "
TWO_UPDATES = "UPDATE {c} SET PAYLOAD = {{u: 'x'}} WHERE k = 'k1'; UPDATE {c} SET PAYLOAD = {{u: 'x'}} WHERE k = 'k2'"
SENT_AGAIN = {
    "script": TWO_UPDATES,
    "BATCH": "BATCH {{ " + TWO_UPDATES + " }} WAIT true",
}


def batch_lost_members_refused(method, path):
    """The batch request reaches the server and its reply is lost; each write sent alone after it is refused."""
    if method == "GET":
        return None
    return "lost" if path.split("?")[0].endswith("/points/batch") else (502, "bad gateway")


@pytest.mark.parametrize("form", list(SENT_AGAIN))
def test_a_write_sent_again_after_a_lost_batch_request_says_that_request_may_have_applied_it(
        qdrant_url, qdrant_grpc_url, collection, form):
    text = SENT_AGAIN[form].format(c=collection)
    proxy = RecordingProxy(qdrant_url, batch_lost_members_refused)
    stand_in = GrpcStandIn(qdrant_grpc_url, None, faults={
        "/qdrant.Points/UpdateBatch": ("lost", grpc.StatusCode.UNAVAILABLE),
        "/qdrant.Points/SetPayload": grpc.StatusCode.INTERNAL,
    })
    try:
        for url, use_grpc in ((proxy.url, False), (stand_in.url, True)):
            with pyzorv.Client(url, use_grpc=use_grpc) as client:
                report = client.execute(text, on_error="continue")
            own_start = "[ZORV-BACKEND-HTTP] Qdrant returned 502" if not use_grpc else "[ZORV-"
            assert_each_says_the_batch_request_may_have_applied_it(report, own_start, "gRPC" if use_grpc else "REST")
    finally:
        proxy.close()
        stand_in.close()
    assert stand_in.calls.count("/qdrant.Points/SetPayload") == 2
    assert [path.split("?")[0].rsplit("/", 1)[-1] for method, path, _ in proxy.requests if method != "GET"] == [
        "batch", "payload", "payload"]
    # The lost batch request applied both writes.
    assert marks(qdrant_url, collection) == {1: "x", 2: "x"}


def assert_each_says_the_batch_request_may_have_applied_it(report, own_start, where):
    assert [result["ok"] for result in report.results] == [False, False], (where, report.results)
    for result in report.results:
        own, batch = result["message"].split(AFTER_BATCH)
        assert own.startswith(own_start), (where, own)
        assert MAY_HAVE_REACHED not in own, (where, own)
        assert MAY_HAVE_REACHED in batch, (where, batch)


@pytest.mark.parametrize("form", list(SENT_AGAIN))
def test_a_write_sent_again_after_a_grpc_batch_call_that_ran_out_of_time_says_that_call_may_have_applied_it(
        qdrant_url, qdrant_grpc_url, collection, short_grpc_deadline, form):
    stand_in = GrpcStandIn(qdrant_grpc_url, None, faults={
        "/qdrant.Points/UpdateBatch": HELD,
        "/qdrant.Points/SetPayload": grpc.StatusCode.INTERNAL,
    })
    try:
        with pyzorv.Client(stand_in.url, use_grpc=True) as client:
            report = client.execute(SENT_AGAIN[form].format(c=collection), on_error="continue")
    finally:
        stand_in.close()
    assert_each_says_the_batch_request_may_have_applied_it(report, "[ZORV-GRPC] set_payload: ", "gRPC")
    assert all(DEADLINE_TEXT in result["message"].split(AFTER_BATCH)[1] for result in report.results), report
    assert stand_in.sent() == ["/qdrant.Points/UpdateBatch", "/qdrant.Points/SetPayload", "/qdrant.Points/SetPayload"]
    # The batch call that ran out of time applied both writes.
    assert eventually(lambda: marks(qdrant_url, collection), {1: "x", 2: "x"}) == {1: "x", 2: "x"}


def test_a_write_sent_again_after_a_batch_request_the_server_refused_keeps_its_own_error(qdrant_url, collection):
    """A whole answer is the server's: the writes sent again alone fail with their own errors only."""
    def intercept(method, path):
        if method == "GET":
            return None
        return (503, "busy") if path.split("?")[0].endswith("/points/batch") else (502, "bad gateway")

    proxy = RecordingProxy(qdrant_url, intercept)
    try:
        with pyzorv.Client(proxy.url) as client:
            report = client.execute(SENT_AGAIN["script"].format(c=collection), on_error="continue")
    finally:
        proxy.close()
    assert [result["ok"] for result in report.results] == [False, False]
    for result in report.results:
        message = result["message"]
        assert message.startswith("[ZORV-BACKEND-HTTP] Qdrant returned 502 Bad Gateway: bad gateway"), result
        assert AFTER_BATCH not in message and MAY_HAVE_REACHED not in message, result


def not_sent(collection):
    return f"the description of collection '{collection}' could not be read, so the ALTER was not sent: "


ALTERS = {
    "dense": "ALTER COLLECTION {c} WITH VECTOR v (HNSW (m = 8))",
    "sparse": "ALTER COLLECTION {c} WITH SPARSE s (INDEX (on_disk = true))",
}


@pytest.mark.parametrize("alter", list(ALTERS))
@pytest.mark.parametrize("fault, code", [("close", "ZORV-TRANSPORT-REQUEST"), ((500, "boom"), "ZORV-BACKEND-HTTP")])
def test_an_alter_whose_read_failed_says_it_was_not_sent_over_rest(qdrant_url, collection, alter, fault, code):
    def intercept(method, path):
        return fault if (method, path) == ("GET", f"/collections/{collection}") else None

    proxy = RecordingProxy(qdrant_url, intercept)
    try:
        with pyzorv.Client(proxy.url) as client, pytest.raises(pyzorv.ZorvError) as raised:
            client.execute(ALTERS[alter].format(c=collection))
    finally:
        proxy.close()
    assert raised.value.code == code
    assert str(raised.value).startswith(f"[{code}] {not_sent(collection)}"), raised.value
    assert "may have reached the server" not in str(raised.value), raised.value
    assert [method for method, _, _ in proxy.requests] == ["GET"]


@pytest.mark.parametrize("alter", list(ALTERS))
def test_an_alter_whose_read_failed_says_it_was_not_sent_over_grpc(qdrant_grpc_url, collection, alter):
    stand_in = GrpcStandIn(qdrant_grpc_url, grpc.StatusCode.UNAVAILABLE)
    try:
        with pyzorv.Client(stand_in.url, use_grpc=True) as client, pytest.raises(pyzorv.ZorvError) as raised:
            client.execute(ALTERS[alter].format(c=collection))
    finally:
        stand_in.close()
    assert (raised.value.code, raised.value.fields["grpc_code"]) == ("ZORV-GRPC", "14")
    assert str(raised.value).startswith(f"[ZORV-GRPC] {not_sent(collection)}"), raised.value
    assert "may have reached the server" not in str(raised.value), raised.value
    assert stand_in.calls == ["/qdrant.Collections/Get"]


@pytest.mark.parametrize("cut", [24, 40])  # after the status line; inside the headers
def test_an_alter_whose_read_got_a_404_cut_in_its_head_fails_with_it_and_does_not_say_it_may_have_arrived(
        qdrant_url, collection, cut):
    missing = collection + "_missing"
    proxy = RecordingProxy(qdrant_url, lambda method, path: ("cut", cut) if method == "GET" else None)
    try:
        with pyzorv.Client(proxy.url) as client, pytest.raises(pyzorv.ZorvError) as raised:
            client.execute(ALTERS["dense"].format(c=missing))
    finally:
        proxy.close()
    # The read's answer, that the collection does not exist, is the ALTER's; only the read was sent.
    assert raised.value.code == "ZORV-BACKEND-COLLECTION-NOT-FOUND", raised.value
    assert str(raised.value).startswith("[ZORV-BACKEND-COLLECTION-NOT-FOUND] Qdrant returned 404 Not Found: "), raised
    assert "may have reached the server" not in str(raised.value), raised.value
    assert raised.value.request_id, raised.value
    assert [method for method, _, _ in proxy.requests] == ["GET"]


@pytest.mark.parametrize("use_grpc", [False, True])
def test_an_alter_that_could_read_is_refused_or_applied_as_before(qdrant_url, qdrant_grpc_url, collection, use_grpc):
    url = qdrant_grpc_url if use_grpc else qdrant_url
    with pyzorv.Client(url, use_grpc=use_grpc) as client:
        with pytest.raises(pyzorv.ZorvError) as unknown:
            client.execute(f"ALTER COLLECTION {collection} WITH VECTOR w (HNSW (m = 8))")
        assert unknown.value.code == "ZORV-UNKNOWN-VECTOR"
        assert str(unknown.value).startswith(
            f"[ZORV-UNKNOWN-VECTOR] Collection '{collection}' has no vector named 'w'. Available vectors: v"), unknown
        # A collection of dense vectors only has no sparse vector to name.
        with pytest.raises(pyzorv.ZorvError) as no_sparse:
            client.execute(ALTERS["sparse"].format(c=collection))
        assert str(no_sparse.value).startswith(
            f"[ZORV-UNKNOWN-VECTOR] Collection '{collection}' has no vector named 's'. Available sparse vectors: "
            "<none>"), no_sparse.value
        missing = collection + "_missing"
        with pytest.raises(pyzorv.ZorvError) as absent:
            client.execute(f"ALTER COLLECTION {missing} WITH VECTOR v (HNSW (m = 8))")
        assert absent.value.code == "ZORV-BACKEND-COLLECTION-NOT-FOUND"
        assert "could not be read" not in str(absent.value) and missing in str(absent.value), absent.value
        assert client.execute(f"ALTER COLLECTION {collection} WITH VECTOR v (HNSW (m = 8))").ok
    with pyzorv.Client(qdrant_url) as client:
        info = client.execute(f"SHOW COLLECTION {collection}").results[0]["data"]
    assert "'m': 8" in repr(info), info
