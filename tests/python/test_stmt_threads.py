"""A Stmt that one thread is using, met by a second thread: refused with one RuntimeError."""

import contextlib
import socket
import threading

import pytest

import pyzorv

IN_USE = ("Stmt is in use by another thread; give each thread its own Stmt (parse the text in each thread; "
          "binding returns a new Stmt)")
BOUND_SECONDS = 10


class Held:
    """A value whose conversion (its tolist) keeps the converting thread inside until released."""

    def __init__(self):
        self.entered = threading.Event()
        self.release = threading.Event()

    def tolist(self):
        self.entered.set()
        self.release.wait(BOUND_SECONDS)
        return 5


@contextlib.contextmanager
def used_by_another_thread(stmt, use):
    """Runs use(stmt, value) in a thread that stays inside converting value for the body's length."""
    value = Held()
    errors = []

    def run():
        try:
            use(stmt, value)
        except Exception as error:  # reported by the caller's assertion
            errors.append(error)

    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    assert value.entered.wait(BOUND_SECONDS)
    try:
        yield
    finally:
        value.release.set()
        thread.join(BOUND_SECONDS)
    assert not thread.is_alive() and errors == []


def closed_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


# Binding reads the Stmt; injecting a filter changes it.
READING = lambda stmt, value: stmt.bind({"v": value})
CHANGING = lambda stmt, value: stmt.inject_filter("k", "=", value)

READS = {
    "bind": lambda stmt: pyzorv.bind(stmt, {"v": 1}),
    "bind truncate_vectors": lambda stmt: pyzorv.bind(stmt, {"v": 1}, truncate_vectors=True),
    "explain": pyzorv.explain,
    "str": str,
    "repr": repr,
    "bound": lambda stmt: stmt.bound,
    "shard_key": lambda stmt: stmt.shard_key,
    "Stmt.bind": lambda stmt: stmt.bind({"v": 1}),
    "Stmt.compile_route": lambda stmt: stmt.compile_route({"v": 1}),
    "Stmt.explain": lambda stmt: stmt.explain(),
    "Stmt.to_json": lambda stmt: stmt.to_json(),
    "Stmt.to_dict": lambda stmt: stmt.to_dict(),
}
CHANGES = {
    "shard_key setter": lambda stmt: setattr(stmt, "shard_key", "tenant"),
    "Stmt.inject_filter": lambda stmt: stmt.inject_filter("k", "=", 1),
    "inject_filter": lambda stmt: pyzorv.inject_filter(stmt, "k", "=", 1),
}
# Refused before anything is sent: nothing listens at the client's port.
CLIENT_CALLS = {
    "Client.execute": lambda stmt: pyzorv.Client(f"http://127.0.0.1:{closed_port()}").execute(stmt, params={"v": 1}),
    "Client.execute list": lambda stmt: pyzorv.Client(f"http://127.0.0.1:{closed_port()}").execute([stmt]),
    "Client.explain_analyze": lambda stmt: pyzorv.Client(f"http://127.0.0.1:{closed_port()}").explain_analyze(stmt),
    "Client.explain": lambda stmt: pyzorv.Client(f"http://127.0.0.1:{closed_port()}").explain(stmt),
}


def statement():
    (stmt,) = pyzorv.parse("COUNT FROM c WHERE a = :v")
    return stmt


# A Stmt being changed refuses every use; a Stmt being read refuses changes only. The other
# thread's change lands once it is let go.
REFUSALS = [
    *(pytest.param(CHANGING, call, "COUNT FROM c WHERE a = :v AND k = 5", id=f"changing, {name}")
      for name, call in {**READS, **CHANGES, **CLIENT_CALLS}.items()),
    *(pytest.param(READING, call, "COUNT FROM c WHERE a = :v", id=f"reading, {name}")
      for name, call in CHANGES.items()),
]


@pytest.mark.parametrize("use, call, after", REFUSALS)
def test_a_stmt_in_use_by_another_thread_is_refused(use, call, after):
    stmt = statement()
    with used_by_another_thread(stmt, use):
        with pytest.raises(RuntimeError) as info:
            call(stmt)
        assert str(info.value) == IN_USE
    assert str(stmt) == after


def test_a_stmt_being_read_can_be_read_by_another_thread():
    stmt = statement()
    with used_by_another_thread(stmt, READING):
        for read in READS.values():
            read(stmt)
