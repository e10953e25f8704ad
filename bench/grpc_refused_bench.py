"""How long a gRPC client's first call takes against an address that refuses connections, with several
clients open on that address: pyzorv (blocking execute, one client after another; execute_async, all
clients at once) beside qdrant-client (prefer_grpc=True, one after another). No server is needed.

Per client count the table gives the slowest and the median first call over all clients, and the
slowest second call. Each client's call must fail (pyzorv: ZORV-GRPC with grpc_code "14").

    .venv/bin/python bench/grpc_refused_bench.py [CLIENTS ...]     # default 1 4 16

One run on an 8-core machine:

    clients  client                    first: median   slowest  second: slowest
          1  pyzorv execute                     3 ms      3 ms             0 ms
          4  pyzorv execute                     1 ms      1 ms             0 ms
         16  pyzorv execute                     1 ms      1 ms             0 ms
          1  pyzorv execute_async               2 ms      2 ms             1 ms
          4  pyzorv execute_async               2 ms      2 ms             1 ms
         16  pyzorv execute_async               5 ms      6 ms             2 ms
          1  qdrant-client                     14 ms     14 ms             0 ms
          4  qdrant-client                      1 ms      2 ms             0 ms
         16  qdrant-client                      1 ms      2 ms             0 ms

Before each client kept connections of its own, the channels to one address shared them, and with
them gRPC's wait before the next connection attempt, which grows with every failure (100 ms, then
1.6 times longer, up to 500 ms). The same bench then gave:

          4  pyzorv execute                   128 ms    307 ms             0 ms
         16  pyzorv execute                   435 ms    587 ms             0 ms
          4  pyzorv execute_async               5 ms    108 ms             1 ms
         16  pyzorv execute_async             105 ms    105 ms             2 ms
"""

from __future__ import annotations

import asyncio
import socket
import statistics
import sys
import time

import pyzorv


def refused_port():
    """An address on loopback where nothing listens: the port was bound once and let go."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def expect_refused(call):
    try:
        call()
    except pyzorv.ZorvBackendError as failure:
        assert failure.code == "ZORV-GRPC" and failure.fields.get("grpc_code") == "14", failure
    else:
        raise AssertionError("the call succeeded against a refused address")


def timed(call):
    started = time.monotonic()
    call()
    return time.monotonic() - started


def pyzorv_blocking(port, count):
    clients = [pyzorv.Client(f"http://127.0.0.1:{port}", use_grpc=True) for _ in range(count)]
    try:
        rounds = [[timed(lambda c=c: expect_refused(lambda: c.execute("SHOW COLLECTIONS"))) for c in clients]
                  for _ in range(2)]
    finally:
        for client in clients:
            client.close()
    return rounds


async def first_calls_at_once(clients):
    async def one(client):
        started = time.monotonic()
        try:
            await client.execute_async("SHOW COLLECTIONS")
        except pyzorv.ZorvBackendError as failure:
            assert failure.fields.get("grpc_code") == "14", failure
        else:
            raise AssertionError("the call succeeded against a refused address")
        return time.monotonic() - started

    return await asyncio.gather(*(one(client) for client in clients))


def pyzorv_async(port, count):
    clients = [pyzorv.Client(f"http://127.0.0.1:{port}", use_grpc=True) for _ in range(count)]
    try:
        rounds = [asyncio.run(first_calls_at_once(clients)) for _ in range(2)]
    finally:
        for client in clients:
            client.close()
    return rounds


def qdrant_client_blocking(port, count):
    from qdrant_client import QdrantClient

    clients = [QdrantClient(host="127.0.0.1", port=port, grpc_port=port, prefer_grpc=True,
                            check_compatibility=False, timeout=5) for _ in range(count)]

    def call(client):
        try:
            client.get_collections()
        except Exception:  # noqa: BLE001: a refusal is the outcome measured
            return
        raise AssertionError("the call succeeded against a refused address")

    try:
        return [[timed(lambda c=c: call(c)) for c in clients] for _ in range(2)]
    finally:
        for client in clients:
            client.close()


def main():
    counts = [int(arg) for arg in sys.argv[1:]] or [1, 4, 16]
    runs = [("pyzorv execute", pyzorv_blocking), ("pyzorv execute_async", pyzorv_async),
            ("qdrant-client", qdrant_client_blocking)]
    print(f"{'clients':>7}  {'client':<24}  {'first: median':>13} {'slowest':>9}  {'second: slowest':>15}")
    for name, run in runs:
        for count in counts:
            first, second = run(refused_port(), count)
            print(f"{count:>7}  {name:<24}  {statistics.median(first) * 1000:>10.0f} ms "
                  f"{max(first) * 1000:>6.0f} ms  {max(second) * 1000:>12.0f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
