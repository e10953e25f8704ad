"""How soon calls succeed again after a short outage: pyzorv over gRPC, qdrant-client over gRPC
(prefer_grpc=True) and pyzorv over REST, side by side in one run.

A loopback TCP relay stands in front of the server's gRPC port and another in front of its REST port.
Each client calls the server (list the collections) every 20 ms through them. The relays are closed (new
connections refused, open ones dropped) for 2 s and for 10 s, ROUNDS times each, and reopened on the same
ports. Per client and outage the table gives the time from reopening to the end of the first successful
call (median and worst), how long the slowest failed call during the outage took, how many calls failed
during it and how many of those said that the request may have reached the server. A last line gives
the CPU that an idle pyzorv gRPC client uses over 5 s against a port where nothing listens.

The server is started from ../shared/qdrant/ (and stopped at the end) unless ZORV_TEST_QDRANT_URL and
ZORV_TEST_QDRANT_GRPC_URL name one.

    .venv/bin/python bench/grpc_reconnect_bench.py [ROUNDS]     # default 3

One run on an 8-core machine, against Qdrant 1.19 on loopback:

    time from reopening to the first successful call, 3 rounds per outage
    client               outage   median   worst  slowest failure  failures  may have reached
    pyzorv gRPC              2s    0.47s   0.56s           0.002s       287  3
    pyzorv gRPC             10s    0.25s   0.45s           0.003s      1441  3
    qdrant-client gRPC       2s    0.81s   0.87s           0.004s       284  0
    qdrant-client gRPC      10s    5.01s   5.29s           0.007s      1425  0
    pyzorv REST              2s    0.02s   0.02s           0.009s       289  0
    pyzorv REST             10s    0.02s   0.02s           0.003s      1442  0
    idle pyzorv gRPC client against a dead port: 1.0% of a core

Before gRPC channels were told to try again every half second at most, and a thread of the library's
followed a channel that had lost its server, the same bench gave pyzorv gRPC a median of 7.98 s after
the 2 s outage and 9.98 s after the 10 s one: gRPC's own backoff, and a retry noticed only by its
backup poller every 5 s.
"""

from __future__ import annotations

import socket
import statistics
import sys
import threading
import time
from pathlib import Path

from vs_qdrant_client import start_server, stop_server

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "python"))
from tcp_relay import TcpRelay  # noqa: E402

import pyzorv  # noqa: E402

OUTAGES = (2.0, 10.0)
PROBE_GAP = 0.02
MAY_HAVE_REACHED = "the request may have reached the server"


class Prober:
    """Calls `call` every PROBE_GAP seconds on a thread of its own, noting each call's start, end and error."""

    def __init__(self, name, call):
        self.name = name
        self._call = call
        self.calls = []  # (started, ended, error text or None)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            started = time.monotonic()
            try:
                self._call()
                error = None
            except Exception as failure:  # noqa: BLE001: every failure is an outcome here
                error = str(failure) or type(failure).__name__
            self.calls.append((started, time.monotonic(), error))
            time.sleep(PROBE_GAP)

    def stop(self):
        self._stop.set()
        self._thread.join(60)

    def back_after(self, reopened):
        """Seconds from `reopened` to the end of the first call begun after it that succeeded, or None."""
        return next((ended - reopened for started, ended, error in list(self.calls)
                     if started >= reopened and error is None), None)

    def failures_between(self, since, until):
        return [(ended - started, error) for started, ended, error in list(self.calls)
                if since <= started and ended <= until and error is not None]


def qdrant_client_call(rest_port, grpc_port):
    from qdrant_client import QdrantClient

    client = QdrantClient(host="127.0.0.1", port=rest_port, grpc_port=grpc_port, prefer_grpc=True,
                          check_compatibility=False, timeout=5)
    return client.get_collections


def outage(relays, probers, seconds):
    """Back-after times of each prober for one outage of `seconds`, and its failures during the outage."""
    for prober in probers:
        wait_until(lambda p=prober: p.back_after(time.monotonic() - 0.5) is not None, 30)
    closed = time.monotonic()
    for relay in relays:
        relay.close()
    time.sleep(seconds)
    for relay in relays:
        relay.open()
    reopened = time.monotonic()
    wait_until(lambda: all(p.back_after(reopened) is not None for p in probers), 30)
    return {p.name: (p.back_after(reopened), p.failures_between(closed, reopened)) for p in probers}


def wait_until(condition, limit):
    until = time.monotonic() + limit
    while not condition() and time.monotonic() < until:
        time.sleep(0.01)


def idle_cpu_against_dead_port(seconds=5.0):
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        url = f"http://127.0.0.1:{probe.getsockname()[1]}"
    client = pyzorv.Client(url, use_grpc=True)
    try:
        client.execute("SHOW COLLECTIONS")
    except pyzorv.ZorvError:
        pass
    before = time.process_time()
    time.sleep(seconds)
    used = time.process_time() - before
    client.close()
    return used / seconds


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    rest_url, grpc_url, folder = start_server()
    if not grpc_url:
        sys.exit("no gRPC port: set ZORV_TEST_QDRANT_GRPC_URL beside ZORV_TEST_QDRANT_URL")
    grpc_relay, rest_relay = TcpRelay(grpc_url), TcpRelay(rest_url)
    zorv_grpc = pyzorv.Client(grpc_relay.url, use_grpc=True)
    zorv_rest = pyzorv.Client(rest_relay.url)
    probers = [Prober("pyzorv gRPC", lambda: zorv_grpc.execute("SHOW COLLECTIONS")),
               Prober("qdrant-client gRPC", qdrant_client_call(rest_relay.port, grpc_relay.port)),
               Prober("pyzorv REST", lambda: zorv_rest.execute("SHOW COLLECTIONS"))]
    results = {(p.name, seconds): [] for p in probers for seconds in OUTAGES}
    try:
        for _ in range(rounds):
            for seconds in OUTAGES:
                for name, outcome in outage([grpc_relay, rest_relay], probers, seconds).items():
                    results[(name, seconds)].append(outcome)
    finally:
        for prober in probers:
            prober.stop()
        grpc_relay.close()
        rest_relay.close()
        stop_server(folder)

    print(f"time from reopening to the first successful call, {rounds} rounds per outage")
    print(f"{'client':<20} {'outage':>6}  {'median':>7} {'worst':>7}  {'slowest failure':>15}  "
          f"{'failures':>8}  may have reached")
    for (name, seconds), outcomes in results.items():
        back = [b for b, _ in outcomes if b is not None]
        failures = [f for _, fs in outcomes for f in fs]
        slowest = max((taken for taken, _ in failures), default=0.0)
        reached = sum(MAY_HAVE_REACHED in error for _, error in failures)
        median = f"{statistics.median(back):6.2f}s" if back else "  never"
        worst = f"{max(back):6.2f}s" if len(back) == len(outcomes) else "  never"
        print(f"{name:<20} {seconds:>5.0f}s  {median} {worst}  {slowest:>14.3f}s  {len(failures):>8}  {reached}")
    print(f"idle pyzorv gRPC client against a dead port: {idle_cpu_against_dead_port() * 100:.1f}% of a core")
    return 0


if __name__ == "__main__":
    sys.exit(main())
