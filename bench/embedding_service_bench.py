"""The guide's example embedding service (docs/python.md, "The embedding service") under the load the
guide shows: THREADS threads share one client and each runs CALLS `QUERY TEXT` statements, so every
call makes one request to the service and one to Qdrant. Two forms of the service are compared: the
plain `ThreadingHTTPServer` (listen backlog 5, HTTP/1.0, Nagle's algorithm on), and the guide's form
(backlog 128, HTTP/1.1 keep-alive, TCP_NODELAY). A vector query without the service is the baseline.

Usage: embedding_service_bench.py [THREADS [CALLS]]; defaults 16 threads, 200 calls each. Prints per
form the median, 99th percentile and worst call, the calls of a second or more, the failed calls and
the wall time. Needs a server: set
ZORV_TEST_QDRANT_URL."""

import http.server
import json
import os
import statistics
import sys
import threading
import time
import uuid
from concurrent.futures import ThreadPoolExecutor

import pyzorv

WORDS = ["red", "shoes", "hat"]


def embed(text):
    words = text.lower().split()
    return [float(words.count(word)) for word in WORDS] + [1.0]


class PlainService(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        reply = {"data": [{"index": i, "embedding": embed(text)} for i, text in enumerate(body["input"])]}
        data = json.dumps(reply).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


class GuideService(PlainService):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True


class GuideServer(http.server.ThreadingHTTPServer):
    request_queue_size = 128


def run(client, statement, params, threads, calls):
    # A failed call (the service unreachable within the client's connect time-out) counts with its time.
    def worker(seed):
        times, failed = [], 0
        for i in range(calls):
            started = time.perf_counter()
            try:
                client.execute(statement, params=params(seed, i))
            except pyzorv.ZorvError:
                failed += 1
            times.append(time.perf_counter() - started)
        return times, failed

    started = time.perf_counter()
    with ThreadPoolExecutor(max_workers=threads) as pool:
        parts = list(pool.map(worker, range(threads)))
    return [t for times, _ in parts for t in times], sum(failed for _, failed in parts), time.perf_counter() - started


def report(label, times, failed, wall):
    ordered = sorted(times)
    p99 = ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))]
    slow = sum(1 for t in ordered if t >= 1.0)
    print(f"{label:<37} calls {len(times):>5}  median {statistics.median(ordered) * 1000:6.2f} ms  "
          f"p99 {p99 * 1000:8.2f} ms  worst {ordered[-1] * 1000:8.1f} ms  >=1 s {slow:>3}  failed {failed:>2}  "
          f"wall {wall:6.2f} s", flush=True)


def main():
    threads = int(sys.argv[1]) if len(sys.argv) > 1 else 16
    calls = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    url = os.environ.get("ZORV_TEST_QDRANT_URL")
    if not url:
        sys.exit("set ZORV_TEST_QDRANT_URL")
    name = "embedding_bench_" + uuid.uuid4().hex[:8]
    with pyzorv.Client(url) as setup:
        setup.execute(f"CREATE COLLECTION {name} (dense VECTOR(4, COSINE))")
        setup.execute(f"UPSERT INTO {name} VALUES ? WAIT true",
                      params=[[[{"id": i, "vector": {"dense": [i % 3, i % 2, 1.0, 1.0]}} for i in range(1, 101)]]])
        try:
            with pyzorv.Client(url) as plain:
                report("vector query (no service)",
                       *run(plain, f"QUERY :v FROM {name} USING dense LIMIT 3",
                            lambda seed, i: {"v": [1.0, float(i % 5), 1.0, 1.0]}, threads, calls))
            for label, server_class, handler in [("plain ThreadingHTTPServer", http.server.ThreadingHTTPServer,
                                                  PlainService),
                                                 ("guide's service", GuideServer, GuideService)]:
                service = server_class(("127.0.0.1", 0), handler)
                threading.Thread(target=service.serve_forever, daemon=True).start()
                embedder = {"endpoint": f"http://127.0.0.1:{service.server_port}/embed", "model": "words",
                            "dimension": 4}
                with pyzorv.Client(url, embedder=embedder) as client:
                    report(f"QUERY TEXT, {label}",
                           *run(client, f"QUERY TEXT :q FROM {name} USING dense LIMIT 3",
                                lambda seed, i: {"q": f"red hat {seed} {i}"}, threads, calls))
                service.shutdown()
                service.server_close()
        finally:
            setup.execute(f"DROP COLLECTION {name}")


if __name__ == "__main__":
    main()
