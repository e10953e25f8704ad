"""Payloads read from a server nest at most 128 levels (the payload object is level 1, each list or
object inside it one more), over REST and gRPC alike; past that, both refuse the reply with the same
ZORV-BACKEND-JSON error.

A real Qdrant returns nothing deeper than 127 levels, so the boundary is shown by small stand-in
servers on loopback that answer a scroll or a retrieve with a payload of the depth a case asks for.
"""

import http.server
import threading
from concurrent import futures

import grpc
import pytest

from loopback_http import send_json
from pyzorv import Client, ZorvBackendError

SCROLL = "SCROLL FROM c WITH PAYLOAD true LIMIT 1"
RETRIEVE = "QUERY POINTS (1) FROM c WITH PAYLOAD true"
TOO_DEEP = "failed to parse Qdrant response: JSON nests deeper than 128 levels"


def nested_value(levels, lists):
    """The value under key "a" of a payload that nests `levels` (2 or more) deep, as Python."""
    value = [] if lists else {}
    for _ in range(levels - 2):
        value = [value] if lists else {"a": value}
    return value


def nested_json(levels, lists):
    """nested_value as JSON text, written out so that any depth is cheap."""
    opener, closer, empty = ("[", "]", "[]") if lists else ('{"a":', "}", "{}")
    return opener * (levels - 2) + empty + closer * (levels - 2)


# ---- protobuf wire encoding of the two replies: the Python protobuf runtime refuses to encode
# messages nested as deep as these ----

def varint(n):
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        out.append(byte | (0x80 if n else 0))
        if not n:
            return bytes(out)


def field(number, body):
    """A length-delimited field: a message, a string or a map entry."""
    return varint(number << 3 | 2) + varint(len(body)) + body


def nested_proto_value(levels, lists):
    """qdrant.Value of nested_value: struct_value is field 6 (Struct.fields, map entries {1: key,
    2: value}), list_value field 7 (ListValue.values)."""
    value = field(7 if lists else 6, b"")
    for _ in range(levels - 2):
        value = field(7, field(1, value)) if lists else field(6, field(1, field(1, b"a") + field(2, value)))
    return value


def retrieved_point(levels, lists):
    """RetrievedPoint {id: {num: 1}, payload: {"a": ...}}."""
    point_id = field(1, varint(1 << 3) + varint(1))
    return point_id + field(2, field(1, b"a") + field(2, nested_proto_value(levels, lists)))


class StandIn:
    """What a stand-in server answers, and the request ids of the calls it saw."""

    def __init__(self):
        self.levels = 2
        self.lists = False
        self.request_ids = []


@pytest.fixture(scope="module")
def rest_stand_in():
    state = StandIn()

    class Handler(http.server.BaseHTTPRequestHandler):
        timeout = 10  # a stalled client cannot hold the thread

        def do_POST(self):
            self.rfile.read(int(self.headers.get("Content-Length", 0)))
            state.request_ids.append(self.headers.get("x-request-id"))
            point = '{"id":1,"payload":{"a":' + nested_json(state.levels, state.lists) + "}}"
            if self.path.startswith("/collections/c/points/scroll"):
                body = '{"result":{"points":[' + point + '],"next_page_offset":null},"status":"ok","time":0}'
            elif self.path.startswith("/collections/c/points"):
                body = '{"result":[' + point + '],"status":"ok","time":0}'
            else:
                self.send_error(404)
                return
            send_json(self, body.encode())

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        url = f"http://127.0.0.1:{server.server_address[1]}"
        # The url field of a failure names the request.
        yield url, state, {SCROLL: url + "/collections/c/points/scroll", RETRIEVE: url + "/collections/c/points"}
    finally:
        server.shutdown()
        server.server_close()
        thread.join(timeout=10)


@pytest.fixture(scope="module")
def grpc_stand_in():
    state = StandIn()

    def answer(wrap):
        def handle(request, context):
            state.request_ids.append(dict(context.invocation_metadata()).get("x-request-id"))
            return wrap(retrieved_point(state.levels, state.lists))
        return grpc.unary_unary_rpc_method_handler(handle)  # bytes in, bytes out

    handlers = {
        "Scroll": answer(lambda point: field(2, point)),  # ScrollResponse.result
        "Get": answer(lambda point: field(1, point)),  # GetResponse.result
    }
    server = grpc.server(futures.ThreadPoolExecutor(max_workers=2))
    server.add_generic_rpc_handlers([grpc.method_handlers_generic_handler("qdrant.Points", handlers)])
    port = server.add_insecure_port("127.0.0.1:0")
    server.start()
    try:
        url = f"http://127.0.0.1:{port}"
        # The url field of a failure names the endpoint.
        yield url, state, {SCROLL: url, RETRIEVE: url}
    finally:
        server.stop(grace=1).wait(timeout=10)


def stand_in(request, transport):
    return request.getfixturevalue(f"{transport}_stand_in")


# (levels, lists): 128 levels are read whole; 129 fail, as do far deeper replies, which REST's
# reader and gRPC's decoder give up on before the payload is reached.
@pytest.mark.parametrize("transport", ["rest", "grpc"])
@pytest.mark.parametrize("statement", [SCROLL, RETRIEVE])
@pytest.mark.parametrize("levels, lists, read", [
    (128, False, True),
    (128, True, True),
    (129, False, False),
    (129, True, False),
    (300, False, False),
])
def test_stand_in_replies(request, transport, statement, levels, lists, read):
    url, state, shown_urls = stand_in(request, transport)
    state.levels, state.lists = levels, lists
    state.request_ids.clear()
    client = Client(url, use_grpc=transport == "grpc")
    if read:
        points = client.execute(statement).points()
        assert [point.payload for point in points] == [{"a": nested_value(levels, lists)}]
        return
    with pytest.raises(ZorvBackendError) as raised:
        client.execute(statement)
    error = raised.value
    [request_id] = state.request_ids
    shown = shown_urls[statement]
    assert error.code == "ZORV-BACKEND-JSON"
    assert error.fields == {"url": shown, "request_id": request_id}
    assert error.request_id == request_id
    assert str(error) == (f"[ZORV-BACKEND-JSON] {TOO_DEEP}; the request may have reached the server (request id: "
                          f"{request_id}) {{url: {shown}, request_id: {request_id}}}")


# The deepest payload the server stores and returns: written over gRPC (Qdrant's REST body reader
# stops short of it), read back whole over both transports.
@pytest.mark.parametrize("use_grpc", [False, True])
def test_real_server_returns_127_levels(qdrant_url, qdrant_grpc_url, vector_collection, use_grpc):
    collection = vector_collection
    payload = {"a": nested_value(127, False)}
    writer = Client(qdrant_grpc_url, use_grpc=True)
    writer.execute(f"UPSERT INTO {collection} VALUES :row WAIT true",
                   params={"row": {"id": 1, "vector": {"v": [1, 0]}} | payload})
    reader = Client(qdrant_grpc_url if use_grpc else qdrant_url, use_grpc=use_grpc)
    for statement in (SCROLL, RETRIEVE):
        points = reader.execute(statement.replace("FROM c", f"FROM {collection}")).points()
        assert [point.payload for point in points] == [payload]
