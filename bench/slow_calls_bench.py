"""While many threads make slow blocking calls, how long another client's execute_async COUNT and a third
client's close() take, over gRPC and over REST. A blocking call must not hold a thread of the shared pool
that every client's execute_async and close() run on.

Usage: slow_calls_bench.py [THREADS [ROWS [SAMPLES]]]; defaults 32 threads, UPSERT ... WAIT true of 20,000
rows each (a few hundred ms per call), 30 samples of each measure. Prints the median and 90th percentile
idle and under load, per transport. Needs a server: set ZORV_TEST_QDRANT_URL and ZORV_TEST_QDRANT_GRPC_URL."""

import asyncio
import os
import statistics
import sys
import threading
import time
import uuid

import pyzorv
from pyzorv import Client


def quantiles(samples):
    ordered = sorted(samples)
    return statistics.median(ordered) * 1000, ordered[int(len(ordered) * 0.9)] * 1000


def async_count_time(client, statement):
    async def once():
        started = time.perf_counter()
        await client.execute_async(statement)
        return time.perf_counter() - started

    return asyncio.run(once())


def close_time(url, use_grpc, statement):
    client = Client(url, use_grpc=use_grpc)
    client.execute(statement)  # a client with its connection up
    started = time.perf_counter()
    client.close()
    return time.perf_counter() - started


def measure(url, use_grpc, statement, samples):
    probe = Client(url, use_grpc=use_grpc)
    probe.execute(statement)
    counts, closes = [], []
    for _ in range(samples):
        counts.append(async_count_time(probe, statement))
        closes.append(close_time(url, use_grpc, statement))
        time.sleep(0.02)
    return quantiles(counts), quantiles(closes)


def under_load(url, use_grpc, collection, threads, rows, samples):
    upsert = pyzorv.parse(f"UPSERT INTO {collection} VALUES :rows WAIT true")[0].bind({"rows": [
        {"id": i, "vector": [1.0, (i % 97) / 97.0, (i % 89) / 89.0, 0.5]} for i in range(rows)]})
    loader = Client(url, use_grpc=use_grpc)
    stop = threading.Event()
    calls = []

    def load():
        while not stop.is_set():
            started = time.perf_counter()
            loader.execute(upsert)
            calls.append(time.perf_counter() - started)

    workers = [threading.Thread(target=load, daemon=True) for _ in range(threads)]
    for worker in workers:
        worker.start()
    time.sleep(2)  # every thread in its first call
    try:
        return measure(url, use_grpc, f"COUNT FROM {collection}", samples), statistics.median(calls) * 1000
    finally:
        stop.set()
        for worker in workers:
            worker.join(120)


def main():
    rest_url = os.environ.get("ZORV_TEST_QDRANT_URL", "").rstrip("/")
    grpc_url = os.environ.get("ZORV_TEST_QDRANT_GRPC_URL", "").rstrip("/")
    if not rest_url or not grpc_url:
        print("skipped: set ZORV_TEST_QDRANT_URL and ZORV_TEST_QDRANT_GRPC_URL to a running Qdrant server")
        return 0
    threads = int(sys.argv[1]) if len(sys.argv) > 1 else 32
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 20_000
    samples = int(sys.argv[3]) if len(sys.argv) > 3 else 30
    collection = "bench_" + uuid.uuid4().hex[:8]
    admin = Client(rest_url)
    admin.execute(f"CREATE COLLECTION {collection} (v VECTOR(4, DOT))")
    try:
        for name, url, use_grpc in (("grpc", grpc_url, True), ("rest", rest_url, False)):
            (count, close) = measure(url, use_grpc, f"COUNT FROM {collection}", samples)
            print(f"{name} idle:       execute_async COUNT {count[0]:.2f} ms (p90 {count[1]:.2f}), "
                  f"close() {close[0]:.2f} ms (p90 {close[1]:.2f})")
            (count, close), call = under_load(url, use_grpc, collection, threads, rows, samples)
            print(f"{name} {threads} slow calls ({call:.0f} ms each): execute_async COUNT {count[0]:.2f} ms "
                  f"(p90 {count[1]:.2f}), close() {close[0]:.2f} ms (p90 {close[1]:.2f})")
    finally:
        admin.execute(f"DROP COLLECTION {collection}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
