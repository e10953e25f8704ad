"""gRPC calls against servers that misbehave: a real server frozen mid-connection, a reply that trickles in,
a server that reads a call and dies, one that never answers while the interpreter exits. Every call ends by
its deadline, and a failure says whether the request may have reached the server."""

import asyncio
import os
import signal
import socket
import subprocess
import sys
import threading
import time
import uuid

import pytest

from h2_proxy import H2Proxy
from pyzorv import Client, ZorvBackendError
from pyzorv import pyzorv as native

DEADLINE = 1.5
# Bounds on the faults themselves, so that a call that ignores its deadline still ends the test.
FAULT_SECONDS = DEADLINE + 6
LATE = 2.0  # how far past its deadline a call may end
DEADLINE_TEXT = "code: 'Deadline expired before operation could complete'"
MAY_HAVE_REACHED = "; the request may have reached the server"


@pytest.fixture
def short_deadline():
    """Shortens the 30 s a gRPC call may take, for the clients made in the test (a test-only hook)."""
    native._set_grpc_call_deadline_ms(int(DEADLINE * 1000))
    yield
    native._set_grpc_call_deadline_ms(None)


@pytest.fixture
def collection(qdrant_url):
    name = "faults_" + uuid.uuid4().hex[:12]
    rest = Client(qdrant_url)
    rest.execute(f"CREATE COLLECTION {name} (v VECTOR(4, DOT))")
    yield name
    rest.execute(f"DROP COLLECTION {name}")


def statements(collection):
    return {"count": f"COUNT FROM {collection}",
            "upsert": f"UPSERT INTO {collection} VALUES {{id: 7, vector: [1, 0, 0, 0]}} WAIT true",
            "named upsert": f"UPSERT INTO {collection} VALUES {{id: 7, vector: {{v: [1, 0, 0, 0]}}}} WAIT true"}


def timed_call(client, statement, how):
    """(seconds taken, the exception raised or None), calling blocking or through execute_async."""
    started = time.monotonic()
    try:
        if how == "blocking":
            client.execute(statement)
        else:
            async def call():
                await client.execute_async(statement)

            asyncio.run(call())
    except Exception as error:  # noqa: BLE001: the test looks at what was raised
        return time.monotonic() - started, error
    return time.monotonic() - started, None


def assert_ended_at_deadline(taken, error):
    assert isinstance(error, ZorvBackendError), (taken, error)
    assert error.code == "ZORV-GRPC", error
    assert error.fields["grpc_code"] == "4", error
    assert DEADLINE_TEXT in str(error), error
    assert DEADLINE - 0.1 <= taken <= DEADLINE + LATE, taken


@pytest.fixture
def qdrant_pid(qdrant_url):
    pid = os.environ.get("ZORV_TEST_QDRANT_PID")
    if not pid:
        pytest.skip("no server process to freeze: set ZORV_TEST_QDRANT_PID (scripts/test does)")
    return int(pid)


def wait_until_stopped(pid):
    """SIGSTOP is delivered asynchronously: a call made at once could still be answered."""
    for _ in range(500):
        with open(f"/proc/{pid}/stat") as stat:
            if stat.read().rsplit(")", 1)[1].split()[0] == "T":
                return
        time.sleep(0.01)
    pytest.fail("the server did not stop")


def test_every_call_to_a_frozen_server_ends_at_its_deadline(short_deadline, qdrant_grpc_url, collection,
                                                             qdrant_pid):
    cases = [(what, how) for what in ("count", "upsert") for how in ("blocking", "async")]
    clients = {case: Client(qdrant_grpc_url, use_grpc=True) for case in cases}
    for client in clients.values():
        client.execute(statements(collection)["count"])  # the connection is up before the freeze
    outcomes = {}

    def call(case):
        outcomes[case] = timed_call(clients[case], statements(collection)[case[0]], case[1])

    threads = [threading.Thread(target=call, args=(case,), daemon=True) for case in cases]
    resume = threading.Timer(FAULT_SECONDS, os.kill, (qdrant_pid, signal.SIGCONT))
    os.kill(qdrant_pid, signal.SIGSTOP)
    try:
        resume.start()
        wait_until_stopped(qdrant_pid)
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(FAULT_SECONDS + 5)
    finally:
        resume.cancel()
        os.kill(qdrant_pid, signal.SIGCONT)
    for case in cases:
        assert case in outcomes, f"{case} did not end"
        assert_ended_at_deadline(*outcomes[case])
        error = outcomes[case][1]
        if case[0] == "count":
            # The call had gone out on a connection that was up: the server may have read it.
            assert f"{MAY_HAVE_REACHED} (request id: {error.request_id})" in str(error), error
        else:
            # The unnamed vector's description read ran out: the write itself was never sent.
            assert "so the UPSERT was not sent: " in str(error) and MAY_HAVE_REACHED not in str(error), error


@pytest.mark.parametrize("way", ["execute", "upsert_many"])
def test_an_upsert_whose_collection_read_meets_a_frozen_server_ends_at_that_read(short_deadline, qdrant_grpc_url,
                                                                                  collection, qdrant_pid, way):
    # The unnamed vector needs the collection's description: a fresh client reads it before the write.
    client = Client(qdrant_grpc_url, use_grpc=True)
    client.execute(statements(collection)["count"])  # the connection is up before the freeze
    outcome = []

    def call():
        started = time.monotonic()
        try:
            if way == "execute":
                client.execute(statements(collection)["upsert"])
            else:
                client.upsert_many(collection, [{"id": 7, "vector": [1, 0, 0, 0]}])
        except ZorvBackendError as error:
            outcome.append((time.monotonic() - started, error))

    caller = threading.Thread(target=call, daemon=True)
    resume = threading.Timer(FAULT_SECONDS, os.kill, (qdrant_pid, signal.SIGCONT))
    os.kill(qdrant_pid, signal.SIGSTOP)
    try:
        resume.start()
        wait_until_stopped(qdrant_pid)
        caller.start()
        caller.join(FAULT_SECONDS + 5)
    finally:
        resume.cancel()
        os.kill(qdrant_pid, signal.SIGCONT)
    client.close()
    assert outcome, "the call did not end with a backend error"
    taken, error = outcome[0]
    assert_ended_at_deadline(taken, error)
    # The read's error ends the call: no write follows it to wait out a second deadline.
    assert str(error).startswith(f"[ZORV-GRPC] the description of collection '{collection}' could not be read, "
                                 "so the UPSERT was not sent: "), error
    assert MAY_HAVE_REACHED not in str(error), error
    assert taken < 2 * DEADLINE, taken


@pytest.mark.parametrize("what", ["count", "upsert"])
@pytest.mark.parametrize("how", ["blocking", "async"])
def test_a_trickling_reply_ends_at_the_deadline(short_deadline, qdrant_grpc_url, collection, what, how):
    proxy = H2Proxy(qdrant_grpc_url, mode="trickle")
    cutoff = threading.Timer(FAULT_SECONDS, proxy.close)
    cutoff.start()
    try:
        client = Client(proxy.url, use_grpc=True)
        assert_ended_at_deadline(*timed_call(client, statements(collection)[what], how))
    finally:
        cutoff.cancel()
        proxy.close()


def closed_port_url():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return f"http://127.0.0.1:{probe.getsockname()[1]}"


@pytest.mark.parametrize("server, reached", [("dies after reading", True), ("refuses the connection", False)])
@pytest.mark.parametrize("what", ["count", "named upsert", "upsert"])
def test_a_failure_says_whether_the_request_may_have_reached_the_server(qdrant_grpc_url, collection, server,
                                                                          reached, what):
    """The unnamed vector of "upsert" needs the collection's description first: when that read fails, the write
    is not sent, and its error does not say that it may have reached the server."""
    proxy = H2Proxy(qdrant_grpc_url, mode="die")
    try:
        url = proxy.url if reached else closed_port_url()
        taken, error = timed_call(Client(url, use_grpc=True), statements(collection)[what], "blocking")
        assert bool(proxy.calls) is reached
    finally:
        proxy.close()
    assert taken < 10
    assert isinstance(error, ZorvBackendError), error
    assert (error.code, error.fields["grpc_code"]) == ("ZORV-GRPC", "14")
    message = str(error)
    assert message.startswith("[ZORV-GRPC] ") and "code: 'The service is currently unavailable'" in message
    assert (MAY_HAVE_REACHED + " (request id: " in message) is (reached and what != "upsert"), message
    if what == "upsert":
        assert message.startswith(f"[ZORV-GRPC] the description of collection '{collection}' could not be read, "
                                  "so the UPSERT was not sent: collection_exists: "), message


EXITING_CHILD = """
import socket, sys, threading, time
import pyzorv
silent = socket.create_server(("127.0.0.1", 0))  # accepts and never answers
client = pyzorv.Client(f"http://127.0.0.1:{silent.getsockname()[1]}", use_grpc=True)


def count():
    client.execute("COUNT FROM c")


threading.Thread(target=count, daemon=True).start()
time.sleep(0.3)
print(time.monotonic(), flush=True)
"""


def test_exit_with_a_daemon_thread_in_a_call_to_a_silent_server_is_prompt():
    for run in range(3):
        process = subprocess.run([sys.executable, "-c", EXITING_CHILD], capture_output=True, text=True,
                                 timeout=60)
        ended = time.monotonic()
        assert (process.returncode, process.stderr) == (0, ""), run
        assert ended - float(process.stdout) < 2.0, (run, ended - float(process.stdout))


# The library reads no configuration from the environment: a variable that once shortened the deadline for the
# tests moves nothing. The call to a silent server is still waiting when a 2 s alarm interrupts it, where a
# 100 ms deadline would have ended it long before.
IGNORED_VARIABLE_CHILD = """
import signal, socket
import pyzorv
from pyzorv import pyzorv as native


class Interrupted(Exception):
    pass


def interrupt(signum, frame):
    raise Interrupted()


silent = socket.create_server(("127.0.0.1", 0))  # accepts and never answers
client = pyzorv.Client(f"http://127.0.0.1:{silent.getsockname()[1]}", use_grpc=True)
signal.signal(signal.SIGALRM, interrupt)
signal.setitimer(signal.ITIMER_REAL, 2.0)
try:
    client.execute("COUNT FROM c")
    print("answered")
except Interrupted:
    print("still waiting")
except pyzorv.ZorvError as error:
    print(error.code, error.fields.get("grpc_code"))
print(native._grpc_call_deadline_ms())
"""


def test_the_environment_does_not_move_the_call_deadline():
    env = dict(os.environ, ZORV_TEST_GRPC_CALL_DEADLINE_MS="100")
    process = subprocess.run([sys.executable, "-c", IGNORED_VARIABLE_CHILD], env=env, capture_output=True, text=True,
                             timeout=60)
    assert (process.returncode, process.stderr) == (0, "")
    assert process.stdout.split() == ["still", "waiting", "30000"]

