"""Ctrl-C during a long blocking call, and an interpreter that exits while a call runs or was just stopped,
against a real server over both transports. Each case runs stress_interrupt.py in a fresh interpreter and
sends it a real SIGINT: the KeyboardInterrupt comes at once, the stopped run sends nothing more, and the
process ends the way Python ends, with nothing else on stderr."""

import json
import os
import select
import signal
import subprocess
import sys
import time
import uuid

import pytest

import stress_probe
from h2_proxy import H2Proxy

HERE = os.path.dirname(os.path.abspath(__file__))
# Each exit case failed in about one run in two: ten clean runs in a row leave that one chance in a thousand.
EXIT_RUNS = 10
START_SECONDS = 30  # the child's start, its rows conversion included
SIGNAL_AFTER = 1.5
EXIT_SIGNAL_AFTER = 0.5  # the exit cases need the run under way, no more
# A behaviour bound, not a speed target: a run that ignores the signal keeps its caller for many seconds.
PROMPT_SECONDS = 1.0
CHILD_SECONDS = 60  # one child's whole life, its exit included
NOISE = ("pure virtual", "terminate called", "Fatal Python error", "Aborted", "Exception ignored")


@pytest.fixture
def collection(qdrant_url):
    """A fresh collection: a run that goes on after the signal then shows as points nobody else wrote."""
    name = "interrupt_" + uuid.uuid4().hex[:12]
    stress_probe.rest(qdrant_url, "PUT", f"/collections/{name}", {"vectors": {"size": 4, "distance": "Cosine"}})
    yield name
    stress_probe.rest(qdrant_url, "DELETE", f"/collections/{name}")


@pytest.fixture(params=["rest", "grpc"])
def transport(request):
    return request.param


@pytest.fixture
def child(request, qdrant_url, collection, transport):
    """Starts stress_interrupt.py with CASE and its extra arguments; every child is gone after the test."""
    grpc_url = request.getfixturevalue("qdrant_grpc_url") if transport == "grpc" else "-"
    started = []

    def start(case, *extra, via=None):
        env = dict(os.environ)
        env["PYTHONPATH"] = os.pathsep.join(filter(None, [HERE, env.get("PYTHONPATH")]))
        process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "stress_interrupt.py"), qdrant_url, via or grpc_url, transport,
             collection, case, *extra], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        started.append(process)
        return process

    yield start
    for process in started:
        if process.poll() is None:
            process.kill()
            process.communicate(timeout=CHILD_SECONDS)


def finish(process):
    """(stdout, stderr) once the child has ended; a child that does not end fails the test."""
    try:
        return process.communicate(timeout=CHILD_SECONDS)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate(timeout=CHILD_SECONDS)
        pytest.fail(f"the child did not end within {CHILD_SECONDS} s; stdout {out!r}, stderr {err!r}")


def interrupt(process, after=SIGNAL_AFTER):
    """Sends SIGINT `after` seconds into the call; (time sent, records printed, stderr)."""
    ready, _, _ = select.select([process.stdout], [], [], START_SECONDS)
    line = process.stdout.readline() if ready else ""
    assert line == "started\n", (line, process.poll())
    time.sleep(after)
    sent = time.monotonic()
    process.send_signal(signal.SIGINT)
    out, err = finish(process)
    records = {}
    for printed in out.splitlines():
        records.update(json.loads(printed))
    return sent, records, err


def assert_ended_by_keyboard_interrupt(process, err):
    assert process.returncode in (-signal.SIGINT, 128 + signal.SIGINT), (process.returncode, err)
    assert err.rstrip().endswith("KeyboardInterrupt"), err
    assert not [text for text in NOISE if text in err], err


@pytest.mark.parametrize("case", ["upsert_many", "execute_list"])
def test_ctrl_c_stops_a_bulk_call_at_once(child, case):
    process = child(case, "check")
    sent, records, err = interrupt(process)
    assert "finished_at" not in records, "the call ended before the signal came"
    assert records["raised_at"] - sent < PROMPT_SECONDS, records["raised_at"] - sent
    before, after = records["counts"]
    assert before > 0 and before == after, "the stopped run still sent requests"
    assert_ended_by_keyboard_interrupt(process, err)


@pytest.mark.parametrize("transport", ["grpc"])
def test_no_grpc_call_starts_after_ctrl_c(child, qdrant_grpc_url):
    proxy = H2Proxy(qdrant_grpc_url)
    try:
        for run in range(EXIT_RUNS):
            process = child("upsert_many", "caught", via=proxy.url)
            _, records, err = interrupt(process, EXIT_SIGNAL_AFTER)
            assert (process.returncode, err) == (0, ""), run
            # The proxy notes a call before passing it on, so a call started before the interrupt was
            # noted before its reply came back, and that before the interrupt was taken.
            late = [at - records["raised_at"] for at in proxy.calls if at > records["raised_at"]]
            assert late == [], run
    finally:
        proxy.close()


def test_exit_right_after_ctrl_c_is_clean(child):
    for run in range(EXIT_RUNS):
        process = child("upsert_many", "caught")
        _, records, err = interrupt(process, EXIT_SIGNAL_AFTER)
        assert "raised_at" in records, (run, records)
        assert (process.returncode, err) == (0, ""), run


def test_exit_with_a_daemon_thread_mid_call_is_clean(child):
    for run in range(EXIT_RUNS):
        process = child("daemon")
        _, err = finish(process)
        assert (process.returncode, err) == (0, ""), run


def test_cancelled_execute_async_gets_no_completion(child):
    process = child("cancelled_async")
    out, err = finish(process)
    assert (process.returncode, out, err) == (0, "", "")
