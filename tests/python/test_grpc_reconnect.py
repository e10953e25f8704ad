"""gRPC connections that break or never come up: while a real server cannot be reached every call fails at
once and says its request was not sent, the client connects again by itself once the server is back, and a
connection that never comes up holds a call until its deadline."""

import socket
import time

import pytest

from pyzorv import Client, ZorvBackendError
from pyzorv import pyzorv as native
from tcp_relay import TcpRelay

MAY_HAVE_REACHED = "; the request may have reached the server"
UNAVAILABLE_TEXT = "code: 'The service is currently unavailable'"
DEADLINE_TEXT = "code: 'Deadline expired before operation could complete'"
# Far below any call's deadline: a failure this quick did not wait for one.
AT_ONCE = 5.0
BACK_WITHIN = 5.0  # how long the client may take to connect again, retrying
LATE = 2.0  # how far past its deadline a call may end


def timed(call):
    started = time.monotonic()
    try:
        call()
    except ZorvBackendError as error:
        return time.monotonic() - started, error
    return time.monotonic() - started, None


def show_collections(client):
    return lambda: client.execute("SHOW COLLECTIONS")


def test_while_the_server_is_away_calls_fail_at_once_and_after_it_is_back_one_succeeds(qdrant_grpc_url):
    relay = TcpRelay(qdrant_grpc_url)
    try:
        client = Client(relay.url, use_grpc=True)
        client.execute("SHOW COLLECTIONS")
        relay.close()
        outcomes = []
        for _ in range(10):
            outcomes.append(timed(show_collections(client)))
            time.sleep(0.1)
        relay.open()
        until = time.monotonic() + BACK_WITHIN
        while (back := timed(show_collections(client)))[1] is not None and time.monotonic() < until:
            time.sleep(0.05)
    finally:
        relay.close()
    for taken, error in outcomes:
        assert error is not None and taken < AT_ONCE, (taken, error)
        assert (error.code, error.fields["grpc_code"]) == ("ZORV-GRPC", "14"), error
        assert UNAVAILABLE_TEXT in str(error), error
    # The first call may have gone out on the connection the outage broke; none after it did.
    for _, error in outcomes[1:]:
        assert MAY_HAVE_REACHED not in str(error), error
    assert back[1] is None, back[1]


def silent_listener():
    """Takes connections in the kernel and never answers them."""
    return socket.create_server(("127.0.0.1", 0)), []


def full_backlog():
    """Its one queue place is taken: further connections are never accepted, not even by the kernel."""
    listener = socket.create_server(("127.0.0.1", 0), backlog=0)
    filler = socket.create_connection(listener.getsockname(), timeout=5)
    return listener, [filler]


@pytest.mark.parametrize("listener", [silent_listener, full_backlog])
@pytest.mark.parametrize("statement, deadline", [
    ("COUNT FROM c", 1.0),
    # The statement's timeout + 5 s is longer than the base deadline: it governs.
    ("QUERY [[1.0, 0.0]] FROM c USING v AS MULTI PARAMS (timeout = 1)", 6.0),
])
def test_a_connection_that_never_comes_up_holds_the_call_until_its_deadline(listener, statement, deadline):
    server, held = listener()
    # A test-only hook shortens the 30 s a gRPC call may take, for the clients made meanwhile.
    native._set_grpc_call_deadline_ms(1000)
    try:
        client = Client(f"http://127.0.0.1:{server.getsockname()[1]}", use_grpc=True)
        taken, error = timed(lambda: client.execute(statement))
    finally:
        native._set_grpc_call_deadline_ms(None)
        for sock in [server, *held]:
            sock.close()
    assert isinstance(error, ZorvBackendError), error
    assert (error.code, error.fields["grpc_code"]) == ("ZORV-GRPC", "4"), error
    assert DEADLINE_TEXT in str(error), error
    assert deadline - 0.1 <= taken <= deadline + LATE, taken
