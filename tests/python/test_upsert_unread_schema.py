"""An UPSERT whose rows need the collection's description (here an unnamed vector for a collection whose one vector
is named) when that description cannot be read. A read the server never answers, answers with 5xx (REST) or
UNAVAILABLE / INTERNAL (gRPC), or cuts off ends the statement with the read's error, and the write is never sent;
a refused read (401, 403, another 4xx) or a missing collection leaves the rows to the server as written."""

import http.client
import http.server
import os
import signal
import threading
import time
import urllib.parse
import uuid
from concurrent import futures

import grpc
import pytest
from qdrant_client import grpc as qdrant_grpc

import pyzorv

# Internal: shortens the 30 s a gRPC call may take, read when a client is made.
DEADLINE_VARIABLE = "ZORV_TEST_GRPC_CALL_DEADLINE_MS"
DEADLINE = 1.5


def unread(collection):
    return f"the description of collection '{collection}' could not be read, so the UPSERT was not sent: "


class RestStandIn:
    """Forwards to the real server, except that the reads of the collection from the `fail_at`-th on (0: the
    existence check, 1: the schema read) get `fault`: a status and body, or "close" (the connection closed without a reply).
    `writes` holds the path of every request that is not a read."""

    def __init__(self, target_url, collection, fail_at, fault):
        target = urllib.parse.urlsplit(target_url)
        self.writes = []
        reads = []
        lock = threading.Lock()
        stand_in = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def handle_one(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else None
                with lock:
                    if self.command != "GET":
                        stand_in.writes.append(self.path)
                    elif self.path == f"/collections/{collection}":
                        reads.append(self.path)
                        if len(reads) > fail_at:
                            return self.fail()
                self.forward(body)

            def fail(self):
                if fault == "close":
                    self.close_connection = True
                    return
                status, text = fault
                data = text.encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def forward(self, body):
                upstream = http.client.HTTPConnection(target.hostname, target.port, timeout=10)
                try:
                    headers = {k: v for k, v in self.headers.items() if k.lower() not in ("host", "connection")}
                    upstream.request(self.command, self.path, body=body, headers=headers)
                    reply = upstream.getresponse()
                    data = reply.read()
                    self.send_response(reply.status)
                    self.send_header("Content-Type", reply.getheader("Content-Type", "application/json"))
                    self.send_header("Content-Length", str(len(data)))
                    self.end_headers()
                    self.wfile.write(data)
                finally:
                    upstream.close()

            do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = handle_one

            def log_message(self, *args):
                pass

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._server.daemon_threads = True
        self.url = f"http://127.0.0.1:{self._server.server_address[1]}"
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.05},
                                        daemon=True)
        self._thread.start()

    def close(self):
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(timeout=10)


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
    stand_in = RestStandIn(qdrant_url, collection, read, fault)
    try:
        with pyzorv.Client(stand_in.url) as client:
            error = writes(client, collection, way)
    finally:
        stand_in.close()
    if code is None:
        assert stand_in.writes, "the write was not sent"
        if way == "execute":  # upsert_many does not wait for the server to apply, or refuse, its rows
            assert error.code == "ZORV-BACKEND-HTTP" and "Not existing vector name" in str(error), error
        return
    assert stand_in.writes == []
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


def wait_until_stopped(pid):
    """SIGSTOP is delivered asynchronously: a call made at once could still be answered."""
    for _ in range(500):
        with open(f"/proc/{pid}/stat") as stat:
            if stat.read().rsplit(")", 1)[1].split()[0] == "T":
                return
        time.sleep(0.01)
    pytest.fail("the server did not stop")


@pytest.mark.parametrize("way", ["execute", "upsert_many"])
def test_an_upsert_to_a_frozen_server_ends_at_one_deadline(monkeypatch, qdrant_grpc_url, collection, way):
    pid = os.environ.get("ZORV_TEST_QDRANT_PID")
    if not pid:
        pytest.skip("no server process to freeze: set ZORV_TEST_QDRANT_PID (scripts/test does)")
    monkeypatch.setenv(DEADLINE_VARIABLE, str(int(DEADLINE * 1000)))
    client = pyzorv.Client(qdrant_grpc_url, use_grpc=True)
    client.execute(f"COUNT FROM {collection}")  # the connection is up before the freeze
    outcome = []

    def call():
        started = time.monotonic()
        outcome.append((writes(client, collection, way), time.monotonic() - started))

    resume = threading.Timer(4 * DEADLINE + 5, os.kill, (int(pid), signal.SIGCONT))  # should the test fail
    os.kill(int(pid), signal.SIGSTOP)
    try:
        resume.start()
        wait_until_stopped(int(pid))
        caller = threading.Thread(target=call, daemon=True)
        caller.start()
        caller.join(4 * DEADLINE + 5)
    finally:
        resume.cancel()
        os.kill(int(pid), signal.SIGCONT)
    client.close()
    assert outcome, "the call did not end"
    error, taken = outcome[0]
    assert isinstance(error, pyzorv.ZorvBackendError), error
    assert (error.code, error.fields["grpc_code"]) == ("ZORV-GRPC", "4"), error
    assert str(error).startswith(f"[ZORV-GRPC] {unread(collection)}"), error
    # The read's deadline ends the call: no write follows it to wait out a second one.
    assert taken < 2 * DEADLINE, taken
