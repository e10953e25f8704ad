"""The embedding and rerank services against a real server and loopback stand-ins: the userinfo of their URLs
never shows, and a reply past 64 MiB fails the call with reading stopped at the cap, so memory stays bounded."""

import http.server
import json
import socket
import subprocess
import sys
import textwrap
import uuid

import pytest

import pyzorv
from loopback_http import LoopbackHttp

SECRET = "PASSWORD-123"
CAP = 64 << 20
HUGE = 1 << 30  # what the stand-in would send: sixteen times the cap
CHUNK = 1 << 20


class StandIn:
    """A loopback embedding and rerank service. "failing": every request gets 500. "huge": every request gets a
    chunked reply of HUGE bytes, until the client hangs up; `sent` holds the bytes written for each request."""

    def __init__(self, mode):
        self.sent = []
        sent = self.sent

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_POST(self):
                self.rfile.read(int(self.headers["Content-Length"]))
                # One request per connection: the client's pool would keep a handler waiting for the next.
                self.close_connection = True
                if mode == "failing":
                    self.send_response(500)
                    self.send_header("Connection", "close")
                    self.send_header("Content-Length", "4")
                    self.end_headers()
                    self.wfile.write(b"boom")
                    return
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Connection", "close")
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                written = 0
                piece = b"%x\r\n" % CHUNK + b" " * CHUNK + b"\r\n"
                try:
                    while written < HUGE:
                        self.wfile.write(piece)
                        written += CHUNK
                    self.wfile.write(b"0\r\n\r\n")
                except OSError:
                    pass  # the client hung up
                finally:
                    sent.append(written)

            def log_message(self, *args):
                pass

        # close() waits for the handlers, so that `sent` is complete; each ends when its client hangs up.
        self._server = LoopbackHttp(Handler, wait_for_handlers=True)
        self.url = self._server.url

    def close(self):
        self._server.close()


def closed_port_url():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return f"http://127.0.0.1:{probe.getsockname()[1]}"


@pytest.fixture
def collection(qdrant_url):
    name = "guards_" + uuid.uuid4().hex[:10]
    client = pyzorv.Client(qdrant_url)
    client.execute(f"CREATE COLLECTION {name} (v VECTOR(4, DOT))")
    client.execute(f"UPSERT INTO {name} VALUES {{id: 1, vector: [1, 0, 0, 0], body: 'red'}} WAIT true")
    yield name
    client.execute(f"DROP COLLECTION {name}")


def statements(collection):
    """(what, the call, the code of its failure)."""
    return [
        ("query text", lambda c, **kw: c.execute(f"QUERY TEXT 'red' FROM {collection} LIMIT 1", **kw), "dense"),
        ("upsert embed", lambda c, **kw: c.execute(
            f"UPSERT INTO {collection} VALUES {{id: 2, body: 'red'}} EMBED body INTO v", **kw), "dense"),
        ("upsert_many", lambda c, **kw: c.upsert_many(collection, [{"id": 3, "body": "red"}], **kw), "dense"),
        ("cross rerank", lambda c, **kw: c.execute(
            f"QUERY CROSS RERANK 'red' MODEL 'ce' ON FIELD body FROM {collection} "
            "PREFETCH (QUERY [1, 0, 0, 0] LIMIT 5)", **kw), "rerank"),
    ]


@pytest.mark.parametrize("service", ["unreachable", "failing"])
def test_no_userinfo_of_the_services_shows(qdrant_url, collection, service):
    stand_in = StandIn("failing") if service == "failing" else None
    base = stand_in.url if stand_in else closed_port_url()
    secret_base = base.replace("http://", f"http://svc:{SECRET}@", 1)
    codes = {("unreachable", "dense"): "ZORV-EMBEDDING-UNAVAILABLE", ("failing", "dense"): "ZORV-EMBEDDING",
             ("unreachable", "rerank"): "ZORV-RERANK-CROSS", ("failing", "rerank"): "ZORV-RERANK-CROSS"}
    try:
        embedder = pyzorv.HttpEmbedder(secret_base + "/embed", "m", 4, rerank_endpoint=secret_base + "/rerank")
        assert SECRET not in repr(embedder)
        with pyzorv.Client(qdrant_url, embedder=embedder) as client:
            for what, call, which in statements(collection):
                with pytest.raises(pyzorv.ZorvExecutionError) as raised:
                    call(client)
                error = raised.value
                assert error.code == codes[service, which], (what, error)
                shown = [str(error), repr(error.args), repr(error.fields)]
                report = call(client, on_error="continue")
                assert not report.ok
                shown += [result["message"] for result in report.results]
                assert all(SECRET not in text for text in shown), (what, shown)
                if error.code == "ZORV-EMBEDDING-UNAVAILABLE":
                    assert f"at '{base}/embed'" in str(error), error
    finally:
        if stand_in:
            stand_in.close()


MEASURING_CHILD = """
import json, resource, sys
import pyzorv

qdrant, service, collection = sys.argv[1:4]


def peak():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


client = pyzorv.Client(qdrant, embedder={"endpoint": service + "/embed", "model": "m", "dimension": 4,
                                         "rerank_endpoint": service + "/rerank"})
client.execute(f"COUNT FROM {collection}")
before = peak()
errors = []
for statement in [f"QUERY TEXT 'red' FROM {collection} LIMIT 1",
                  f"QUERY CROSS RERANK 'red' MODEL 'ce' ON FIELD body FROM {collection} "
                  "PREFETCH (QUERY [1, 0, 0, 0] LIMIT 5)"]:
    try:
        client.execute(statement)
        errors.append(None)
    except pyzorv.ZorvError as error:
        errors.append([error.code, str(error)])
print(json.dumps({"grown": peak() - before, "errors": errors}))
"""


def test_a_reply_past_the_cap_fails_with_reading_stopped(qdrant_url, collection):
    stand_in = StandIn("huge")
    try:
        done = subprocess.run([sys.executable, "-c", textwrap.dedent(MEASURING_CHILD), qdrant_url, stand_in.url,
                               collection], capture_output=True, text=True, timeout=120)
    finally:
        stand_in.close()
    assert done.returncode == 0, done.stderr
    outcome = json.loads(done.stdout)
    assert outcome["errors"] == [
        ["ZORV-EMBEDDING-TOO-LARGE",
         "[ZORV-EMBEDDING-TOO-LARGE] embedding endpoint reply is larger than 64 MiB; embed fewer texts per statement"],
        ["ZORV-EMBEDDING-TOO-LARGE",
         "[ZORV-EMBEDDING-TOO-LARGE] rerank endpoint reply is larger than 64 MiB; rerank fewer candidates"],
    ]
    # The stand-in wrote little past the cap (what the sockets' buffers took) before the client hung up.
    assert len(stand_in.sent) == 2 and all(CAP <= sent < HUGE // 2 for sent in stand_in.sent), stand_in.sent
    assert outcome["grown"] < HUGE // 2, outcome["grown"]
