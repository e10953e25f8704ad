"""An UPSERT whose rows need the collection's description (here an unnamed vector for a collection whose one vector
is named) when that description cannot be read. A read the server never answers, answers with 5xx (REST) or
UNAVAILABLE / INTERNAL (gRPC), or cuts off ends the statement with the read's error, and the write is never sent;
a refused read (401, 403, another 4xx) or a missing collection leaves the rows to the server as written."""

import uuid
from concurrent import futures

import grpc
import pytest
from qdrant_client import grpc as qdrant_grpc

import pyzorv
from recording_proxy import RecordingProxy

def unread(collection):
    """How a statement's error begins when the description it needed could not be read."""
    return f"the description of collection '{collection}' could not be read, so the UPSERT was not sent: "


def failing_reads(collection, fail_at, fault):
    """An intercept for RecordingProxy: the reads of the collection from the `fail_at`-th on (0: the existence
    check, 1: the schema read) get `fault`; every other request goes to the server."""
    reads = []

    def intercept(method, path):
        if method != "GET" or path != f"/collections/{collection}":
            return None
        reads.append(path)
        return fault if len(reads) > fail_at else None

    return intercept


class GrpcStandIn:
    """A gRPC server that says the collection exists, then answers the schema read (Collections/Get) with
    `status`; `calls` holds the method of every call it received."""

    def __init__(self, status):
        self.calls = []
        stand_in = self

        def answer(method, request, context):
            stand_in.calls.append(method)
            if method == "/qdrant.Collections/CollectionExists":
                exists = qdrant_grpc.CollectionExists(exists=True)
                return qdrant_grpc.CollectionExistsResponse(result=exists, time=0.0).SerializeToString()
            if method == "/qdrant.Collections/Get":
                context.abort(status, "the stand-in fails this read")
            context.abort(grpc.StatusCode.UNIMPLEMENTED, "the stand-in takes no writes")

        class Handler(grpc.GenericRpcHandler):
            def service(self, details):
                method = details.method
                return grpc.unary_unary_rpc_method_handler(lambda request, context: answer(method, request, context))

        self._server = grpc.server(futures.ThreadPoolExecutor(max_workers=4))
        self._server.add_generic_rpc_handlers((Handler(),))
        self.url = f"http://127.0.0.1:{self._server.add_insecure_port('127.0.0.1:0')}"
        self._server.start()

    def close(self):
        self._server.stop(grace=None).wait(10)


@pytest.fixture
def collection(qdrant_url):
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


@pytest.mark.parametrize("way", ["execute", "upsert_many"])
@pytest.mark.parametrize("read, fault, code", [
    (0, (500, "panic"), "ZORV-BACKEND-HTTP"),
    (1, (500, "panic"), "ZORV-BACKEND-HTTP"),
    (0, (503, "busy"), "ZORV-BACKEND-HTTP"),
    (1, (503, "busy"), "ZORV-BACKEND-HTTP"),
    (0, "close", "ZORV-TRANSPORT-REQUEST"),
    (1, "close", "ZORV-TRANSPORT-REQUEST"),
    # Refused, or missing: the write goes out, and the server judges the unnamed vector itself.
    (0, (401, "Must provide an API key"), None),
    (1, (403, "Forbidden"), None),
    (1, (400, "bad request"), None),
    (0, (404, NOT_FOUND), None),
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
        return
    assert sent == []
    assert error.code == code
    assert str(error).startswith(f"[{code}] {unread(collection)}"), error


@pytest.mark.parametrize("way", ["execute", "upsert_many"])
@pytest.mark.parametrize("status, grpc_code", [
    (grpc.StatusCode.UNAVAILABLE, "14"),
    (grpc.StatusCode.INTERNAL, "13"),
    (grpc.StatusCode.PERMISSION_DENIED, None),
    (grpc.StatusCode.UNAUTHENTICATED, None),
    (grpc.StatusCode.INVALID_ARGUMENT, None),
])
def test_a_grpc_write_follows_only_a_read_the_server_answered(way, status, grpc_code):
    stand_in = GrpcStandIn(status)
    try:
        with pyzorv.Client(stand_in.url, use_grpc=True) as client:
            error = writes(client, "c", way)
    finally:
        stand_in.close()
    assert error is not None
    sent = [call for call in stand_in.calls if call.startswith("/qdrant.Points/")]
    if grpc_code is None:
        assert sent == ["/qdrant.Points/Upsert"]
        return
    assert sent == []
    assert (error.code, error.fields["grpc_code"]) == ("ZORV-GRPC", grpc_code)
    assert str(error).startswith(f"[ZORV-GRPC] {unread('c')}"), error
