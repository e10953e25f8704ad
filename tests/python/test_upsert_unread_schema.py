"""A statement that reads its collection's description first, when that read fails, with stand-ins in front of a
real server that fail the read and pass every other request on. A read the server did not answer (the connection
closed, UNAVAILABLE, DEADLINE_EXCEEDED) stops the statement: it is not sent, and its error says so without saying
that it may have reached the server. A read the server answered without a description (an error status, a body that
does not decode) stops only a statement that cannot be built without it: text rows to embed, a QUERY without USING.
One that the description would only refine (unnamed vectors to name, a USING to check) is sent as written for the
server to decide, and when it then fails its error also names the read. A missing collection lets rows that bring
their own vectors go to the server as written."""

import json
import re
import urllib.request
import uuid

import grpc
import pytest

import pyzorv
from grpc_stand_in import GrpcStandIn
from recording_proxy import RecordingProxy


def not_sent(collection, operation="UPSERT"):
    """How a statement's error begins when the description it needed could not be read."""
    return f"the description of collection '{collection}' could not be read, so the {operation} was not sent: "


def unread_note(collection, code):
    """What the error of a statement sent as written says of the read before it."""
    return f"; the description of collection '{collection}' could not be read before it: [{code}] "


def failing_reads(collection, fail_at, fault):
    """An intercept for RecordingProxy: the reads of the collection from the `fail_at`-th on (0: the existence
    check, or a QUERY's read; 1: an UPSERT's read after it) get `fault`; every other request goes to the server."""
    reads = []

    def intercept(method, path):
        if method != "GET" or path != f"/collections/{collection}":
            return None
        reads.append(path)
        return fault if len(reads) > fail_at else None

    return intercept


@pytest.fixture
def collection(qdrant_url):
    """A collection whose one vector is named: an unnamed row vector needs its description to be written."""
    name = "unread_" + uuid.uuid4().hex[:10]
    with pyzorv.Client(qdrant_url) as client:
        client.execute(f"CREATE COLLECTION {name} (v VECTOR(2, DOT))")
        yield name
        client.execute(f"DROP COLLECTION {name}")


def writes(client, collection, way):
    """The statement's error, or None: the rows have an unnamed vector, which only the description names."""
    try:
        if way == "execute":
            client.execute(f"UPSERT INTO {collection} VALUES {{id: 1, vector: [1.0, 0.0]}} WAIT true")
        else:
            client.upsert_many(collection, [{"id": 1, "vector": [1.0, 0.0]}])
    except pyzorv.ZorvError as error:
        return error
    return None


NOT_FOUND = '{"status":{"error":"Not found: Collection doesn\'t exist!"},"time":0.0}'
CLUSTER_500 = '{"status":{"error":"Service internal error: 1 of 1 read operations failed"},"time":0.0}'
HTML = "<html><body><h1>502 Bad Gateway</h1></body></html>"


@pytest.mark.parametrize("way", ["execute", "upsert_many"])
@pytest.mark.parametrize("read, fault, code", [
    (0, "close", "ZORV-TRANSPORT-REQUEST"),
    (1, "close", "ZORV-TRANSPORT-REQUEST"),
    # Answered: the write goes out as written, and the server judges the unnamed vector itself.
    (0, (500, CLUSTER_500), None),
    (1, (500, CLUSTER_500), None),
    (1, (503, "busy"), None),
    (0, (401, "Must provide an API key"), None),
    (1, (403, "Forbidden"), None),
    (1, (400, "bad request"), None),
    (1, (200, HTML), None),
    (0, (404, NOT_FOUND), None),
    # The reply cut short: in its body it is no answer; in its head it reads as an empty body, which does not decode.
    (1, ("cut", -20), "ZORV-BACKEND-READ"),
    (1, ("cut", 30), None),
])
def test_a_rest_write_follows_only_a_read_the_server_answered(qdrant_url, collection, way, read, fault, code):
    proxy = RecordingProxy(qdrant_url, failing_reads(collection, read, fault))
    try:
        with pyzorv.Client(proxy.url) as client:
            error = writes(client, collection, way)
    finally:
        proxy.close()
    sent = [path for method, path, _ in proxy.requests if method != "GET"]
    if code is None:
        assert sent, "the write was not sent"
        if way == "execute":  # upsert_many does not wait for the server to apply, or refuse, its rows
            assert error.code == "ZORV-BACKEND-HTTP" and "Not existing vector name" in str(error), error
            # The read's words on a request that may have arrived are not the write's.
            assert "may have reached the server" not in str(error), error
        return
    assert sent == []
    assert error.code == code
    assert str(error).startswith(f"[{code}] {not_sent(collection)}"), error
    assert "may have reached the server" not in str(error), error


@pytest.mark.parametrize("way", ["execute", "upsert_many"])
@pytest.mark.parametrize("status, grpc_code", [
    (grpc.StatusCode.UNAVAILABLE, "14"),
    (grpc.StatusCode.DEADLINE_EXCEEDED, "4"),
    (grpc.StatusCode.INTERNAL, None),
    (grpc.StatusCode.UNKNOWN, None),
    (grpc.StatusCode.RESOURCE_EXHAUSTED, None),
    (grpc.StatusCode.PERMISSION_DENIED, None),
    (grpc.StatusCode.UNAUTHENTICATED, None),
    (grpc.StatusCode.INVALID_ARGUMENT, None),
    ("garbled", None),
])
def test_a_grpc_write_follows_only_a_read_the_server_answered(qdrant_grpc_url, collection, way, status,
                                                              grpc_code):
    stand_in = GrpcStandIn(qdrant_grpc_url, status)
    try:
        with pyzorv.Client(stand_in.url, use_grpc=True) as client:
            error = writes(client, collection, way)
    finally:
        stand_in.close()
    if grpc_code is None:
        assert stand_in.sent() == ["/qdrant.Points/Upsert"]
        if way == "execute":
            assert "Not existing vector name" in str(error), error
        return
    assert stand_in.sent() == []
    assert (error.code, error.fields["grpc_code"]) == ("ZORV-GRPC", grpc_code)
    assert str(error).startswith(f"[ZORV-GRPC] {not_sent(collection)}"), error


# (statement, whether the client has an embedder, its operation, whether the description only refines it)
STATEMENTS = {
    "unnamed vectors": ("UPSERT INTO {c} VALUES {{id: 1, vector: [1.0, 0.0]}} WAIT true", False, "UPSERT", True),
    "text rows": ("UPSERT INTO {c} VALUES {{id: 1, body: 'red shoes'}} WAIT true", True, "UPSERT", False),
    "QUERY with USING": ("QUERY [1.0, 0.0] FROM {c} USING v LIMIT 1", False, "QUERY", True),
    "QUERY without USING": ("QUERY [1.0, 0.0] FROM {c} LIMIT 1", False, "QUERY", False),
}


def run(url, use_grpc, service, statement, collection):
    """The statement's report, or its error."""
    text, embedder, _, _ = STATEMENTS[statement]
    with pyzorv.Client(url, use_grpc=use_grpc, embedder=service.embedder() if embedder else None) as client:
        try:
            return client.execute(text.format(c=collection))
        except pyzorv.ZorvError as error:
            return error


def check_outcome(outcome, collection, statement, answered, read_code, sent):
    """The outcome of one statement after its description read failed with a read error of `read_code`."""
    _, _, operation, refines = STATEMENTS[statement]
    if answered and refines:
        assert sent, "the statement was not sent"
        if statement == "QUERY with USING":
            assert isinstance(outcome, pyzorv.ExecutionReport) and outcome.ok, outcome
            return
        # The server refuses the unnamed vector the description would have named, and the error says why.
        assert isinstance(outcome, pyzorv.ZorvBackendError), outcome
        assert "Not existing vector name" in str(outcome), outcome
        assert unread_note(collection, read_code) in str(outcome), outcome
        return
    assert not sent, "the statement was sent"
    assert isinstance(outcome, pyzorv.ZorvError), outcome
    assert outcome.code == read_code, outcome
    assert str(outcome).startswith(f"[{read_code}] {not_sent(collection, operation)}"), outcome
    assert "may have reached the server" not in str(outcome), outcome


@pytest.mark.parametrize("statement", list(STATEMENTS))
@pytest.mark.parametrize("fault, answered, read_code", [
    ("close", False, "ZORV-TRANSPORT-REQUEST"),
    ((500, CLUSTER_500), True, "ZORV-BACKEND-HTTP"),
    ((403, "Forbidden"), True, "ZORV-BACKEND-AUTH"),
    ((200, HTML), True, "ZORV-BACKEND-JSON"),
], ids=["no answer", "5xx", "another status", "garbled body"])
def test_a_failed_rest_read_stops_only_what_needs_it(qdrant_url, collection, embedding_service, statement, fault,
                                                     answered, read_code):
    proxy = RecordingProxy(qdrant_url, failing_reads(collection, 0, fault))
    try:
        outcome = run(proxy.url, False, embedding_service, statement, collection)
    finally:
        proxy.close()
    sent = [(method, path) for method, path, _ in proxy.requests if path != f"/collections/{collection}"]
    check_outcome(outcome, collection, statement, answered, read_code, sent)


@pytest.mark.parametrize("statement", list(STATEMENTS))
@pytest.mark.parametrize("fault, answered", [
    (grpc.StatusCode.UNAVAILABLE, False),
    (grpc.StatusCode.DEADLINE_EXCEEDED, False),
    (grpc.StatusCode.INTERNAL, True),
    (grpc.StatusCode.RESOURCE_EXHAUSTED, True),
    ("garbled", True),
], ids=["no answer", "deadline", "internal", "another status", "garbled body"])
def test_a_failed_grpc_read_stops_only_what_needs_it(qdrant_grpc_url, collection, embedding_service, statement,
                                                     fault, answered):
    stand_in = GrpcStandIn(qdrant_grpc_url, fault)
    try:
        outcome = run(stand_in.url, True, embedding_service, statement, collection)
    finally:
        stand_in.close()
    check_outcome(outcome, collection, statement, answered, "ZORV-GRPC", stand_in.sent())



def count(url, collection):
    with pyzorv.Client(url) as client:
        return client.execute(f"COUNT FROM {collection} WITH (exact = true)").count()


class FailedReads:
    """A client whose description reads the server answers with a failure, 500 over REST and INTERNAL over gRPC;
    `writes()` gives the REST write requests (method and path with its query)."""

    def __init__(self, transport, qdrant_url, qdrant_grpc_url, collection):
        self._rest = transport == "rest"
        if self._rest:
            self._proxy = RecordingProxy(qdrant_url, failing_reads(collection, 0, (500, CLUSTER_500)))
            self.client = pyzorv.Client(self._proxy.url)
        else:
            self._proxy = GrpcStandIn(qdrant_grpc_url, grpc.StatusCode.INTERNAL)
            self.client = pyzorv.Client(self._proxy.url, use_grpc=True)

    def writes(self):
        return [(method, path) for method, path, _ in self._proxy.requests if method != "GET"] if self._rest else None

    def close(self):
        self.client.close()
        self._proxy.close()


ROWS = [{"id": i, "vector": [0.1, 0.2]} for i in range(6)]
READ_FAILURES = [("rest", "ZORV-BACKEND-HTTP"), ("grpc", "ZORV-GRPC")]


@pytest.mark.parametrize("transport, read_code", READ_FAILURES)
def test_a_write_sent_without_its_description_waits_for_the_server(qdrant_url, qdrant_grpc_url, collection,
                                                                     transport, read_code):
    """Without WAIT it would go with wait=false, which the server acknowledges for a vector name it then drops: it
    waits instead, so the refusal reaches the caller. A written WAIT false is sent as written."""
    reads = FailedReads(transport, qdrant_url, qdrant_grpc_url, collection)
    try:
        with pytest.raises(pyzorv.ZorvBackendError) as raised:
            reads.client.execute(f"UPSERT INTO {collection} VALUES {{id: 1, vector: [0.1, 0.2]}}")
        assert "Not existing vector name" in str(raised.value), raised.value
        assert unread_note(collection, read_code) in str(raised.value), raised.value

        report = reads.client.upsert_many(collection, ROWS, batch_size=2, on_error="continue")
        assert [result["ok"] for result in report.results] == [False, False, False]
        for result in report.results:
            assert "Not existing vector name" in result["message"], result
            assert unread_note(collection, read_code) in result["message"], result
        with pytest.raises(pyzorv.ZorvBackendError):
            reads.client.upsert_many(collection, ROWS, batch_size=2)

        assert reads.client.execute(f"UPSERT INTO {collection} VALUES {{id: 1, vector: [0.1, 0.2]}} WAIT false").ok
        if transport == "rest":
            points = f"/collections/{collection}/points"
            assert reads.writes() == [("PUT", points + "?wait=true")] * 5 + [("PUT", points + "?wait=false")]
    finally:
        reads.close()
    assert count(qdrant_url, collection) == 0


@pytest.fixture
def unnamed_collection(qdrant_url):
    """A collection whose one vector is unnamed, made through the REST API (the language names its vectors)."""
    name = "unread_unnamed_" + uuid.uuid4().hex[:10]
    body = json.dumps({"vectors": {"size": 2, "distance": "Dot"}}).encode()
    request = urllib.request.Request(f"{qdrant_url}/collections/{name}", data=body, method="PUT",
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=10):
        pass
    with pyzorv.Client(qdrant_url) as client:
        yield name
        client.execute(f"DROP COLLECTION {name}")


@pytest.mark.parametrize("transport", ["rest", "grpc"])
def test_a_collection_whose_vector_is_unnamed_takes_writes_sent_without_its_description(qdrant_url, qdrant_grpc_url,
                                                                                        unnamed_collection,
                                                                                        transport):
    reads = FailedReads(transport, qdrant_url, qdrant_grpc_url, unnamed_collection)
    try:
        assert reads.client.execute(f"UPSERT INTO {unnamed_collection} VALUES {{id: 10, vector: [0.1, 0.2]}}").ok
        report = reads.client.upsert_many(unnamed_collection, ROWS, batch_size=4)
        assert [result["data"]["count"] for result in report.results] == [4, 2]
    finally:
        reads.close()
    # Waited for, the rows are stored when the calls return.
    assert count(qdrant_url, unnamed_collection) == 7

@pytest.mark.parametrize("transport", ["rest", "grpc"])
@pytest.mark.parametrize("using", ["USING v ", ""], ids=["with USING", "without USING"])
def test_a_query_on_a_missing_collection_ends_at_the_read(qdrant_url, qdrant_grpc_url, transport, using):
    """The read's answer that the collection is missing is the QUERY's answer: nothing more is sent."""
    name = "unread_missing_" + uuid.uuid4().hex[:10]
    if transport == "rest":
        proxy = RecordingProxy(qdrant_url)
        client = pyzorv.Client(proxy.url)
    else:
        proxy = GrpcStandIn(qdrant_grpc_url, None)
        client = pyzorv.Client(proxy.url, use_grpc=True)
    try:
        with pytest.raises(pyzorv.ZorvBackendError) as raised:
            client.execute(f"QUERY [1.0, 0.5] FROM {name} {using}LIMIT 3")
    finally:
        client.close()
        proxy.close()
    error = raised.value
    assert error.code == "ZORV-BACKEND-COLLECTION-NOT-FOUND", error
    assert str(error).startswith(f"[{error.code}] {not_sent(name, 'QUERY')}"), error
    assert "could not be read before it" not in str(error), error
    if transport == "rest":
        assert [(method, path) for method, path, _ in proxy.requests] == [("GET", f"/collections/{name}")]
        assert error.fields["status_code"] == "404"
        assert error.args[0].count("404 Not Found") == 1, error
    else:
        assert proxy.calls == ["/qdrant.Collections/Get"]
        assert error.fields["grpc_code"] == "5"


GATEWAY_404 = (404, "<html><body><h1>404 Not Found</h1></body></html>")


@pytest.mark.parametrize("transport", ["rest", "grpc"])
def test_a_write_after_a_read_that_found_no_collection_waits(qdrant_url, qdrant_grpc_url, collection, transport):
    """A 404 that was not the server's (a gateway's page in front of the read) or a collection made since the
    read: sent without waiting, an unnamed vector for a collection of named ones would be acknowledged and dropped.
    It waits, so the refusal reaches the caller. A written WAIT false is sent as written."""
    if transport == "rest":
        proxy = RecordingProxy(qdrant_url, failing_reads(collection, 0, GATEWAY_404))
        client = pyzorv.Client(proxy.url)
    else:
        proxy = GrpcStandIn(qdrant_grpc_url, grpc.StatusCode.NOT_FOUND, "/qdrant.Collections/CollectionExists")
        client = pyzorv.Client(proxy.url, use_grpc=True)
    try:
        with pytest.raises(pyzorv.ZorvBackendError) as raised:
            client.execute(f"UPSERT INTO {collection} VALUES {{id: 1, vector: [0.1, 0.2]}}")
        assert "Not existing vector name" in str(raised.value), raised.value

        report = client.upsert_many(collection, ROWS, batch_size=4, on_error="continue")
        assert [result["ok"] for result in report.results] == [False, False]
        for result in report.results:
            assert "Not existing vector name" in result["message"], result

        assert client.execute(f"UPSERT INTO {collection} VALUES {{id: 1, vector: [0.1, 0.2]}} WAIT false").ok
        if transport == "rest":
            points = f"/collections/{collection}/points"
            writes = [(method, path) for method, path, _ in proxy.requests if method != "GET"]
            assert writes == [("PUT", points + "?wait=true")] * 3 + [("PUT", points + "?wait=false")]
    finally:
        client.close()
        proxy.close()
    assert count(qdrant_url, collection) == 0


@pytest.mark.parametrize("use_grpc", [False, True], ids=["rest", "grpc"])
def test_a_write_to_a_missing_collection_fails_alike_whether_it_waits_or_not(qdrant_url, qdrant_grpc_url, use_grpc):
    name = "unread_missing_" + uuid.uuid4().hex[:10]
    errors = []
    with pyzorv.Client(qdrant_grpc_url if use_grpc else qdrant_url, use_grpc=use_grpc) as client:
        for wait in ["", " WAIT false"]:
            with pytest.raises(pyzorv.ZorvBackendError) as raised:
                client.execute(f"UPSERT INTO {name} VALUES {{id: 1, vector: [0.1, 0.2]}}{wait}")
            errors.append(raised.value)
        with pytest.raises(pyzorv.ZorvBackendError) as raised:
            client.upsert_many(name, ROWS)
        errors.append(raised.value)
    assert {error.code for error in errors} == {"ZORV-BACKEND-COLLECTION-NOT-FOUND"}
    # The same but for the server's time and the request's id.
    messages = {re.sub(r',?"time":[^}]*', "", str(error).split(" (request id")[0]) for error in errors}
    assert len(messages) == 1, messages
    assert f"Collection `{name}` doesn't exist" in messages.pop()
