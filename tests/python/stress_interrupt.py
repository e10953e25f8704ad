"""Runs one long call that its parent interrupts with SIGINT, or leaves running while the interpreter exits.

Usage: stress_interrupt.py REST_URL GRPC_URL TRANSPORT COLLECTION CASE [check|caught]. TRANSPORT is rest or grpc; the
collection holds 4-dimensional vectors. CASE is one of:
  daemon          a daemon thread runs a list of 150,000 COUNT statements; the main thread returns 0.5 s later;
  upsert_many     upsert_many of 100,000 rows in chunks of 10;
  execute_list    execute of 20,000 texts, UPSERT and COUNT by turns (each is one request);
  cancelled_async an execute_async future cancelled and awaited inside asyncio.run, then a 1 s pause.
The bulk cases print "started" before the call and, when KeyboardInterrupt arrives, a JSON line with its
time on the monotonic clock (the parent's clock too). With "check" they then measure whether the run
still reaches the server: each count follows an upsert sent with wait=true, which the server applies
after everything sent before it. The KeyboardInterrupt is raised again, so the interpreter ends by it,
unless "caught" is given: the script then returns normally."""

import asyncio
import json
import sys
import threading
import time

import pyzorv
import stress_probe

ROWS = 100_000
TEXTS = 20_000
SENTINEL_ID = 10_000_000
SETTLE_SECONDS = 0.5
QUIET_SECONDS = 1.0


def vector(i):
    return [1.0, (i % 97) / 97.0, (i % 89) / 89.0, 0.5]


def count_after_sentinel(rest_url, collection):
    """Points the server holds, besides the sentinel, once everything sent so far is applied."""
    stress_probe.rest(rest_url, "PUT", f"/collections/{collection}/points?wait=true",
                      {"points": [{"id": SENTINEL_ID, "vector": vector(0)}]})
    counted = stress_probe.rest(rest_url, "POST", f"/collections/{collection}/points/count", {"exact": True})
    return counted["result"]["count"] - 1


def bulk_call(client, collection, case):
    if case == "upsert_many":
        rows = [{"id": i, "vector": vector(i)} for i in range(ROWS)]
        return lambda: client.upsert_many(collection, rows, batch_size=10)
    texts = []
    for i in range(TEXTS // 2):
        vec = ", ".join(map(str, vector(i)))
        texts += [f"UPSERT INTO {collection} VALUES {{id: {i}, vector: [{vec}]}}", f"COUNT FROM {collection}"]
    if case == "execute_list":
        return lambda: client.execute(texts)
    raise SystemExit(f"unknown case {case!r}")


def interrupted_run(client, rest_url, collection, case, extra):
    call = bulk_call(client, collection, case)
    print("started", flush=True)
    try:
        call()
    except KeyboardInterrupt:
        print(json.dumps({"raised_at": time.monotonic()}), flush=True)
        if extra == "caught":
            return
        if extra == "check":
            time.sleep(SETTLE_SECONDS)  # requests in flight at the interrupt may land meanwhile
            first = count_after_sentinel(rest_url, collection)
            time.sleep(QUIET_SECONDS)
            print(json.dumps({"counts": [first, count_after_sentinel(rest_url, collection)]}), flush=True)
        raise
    print(json.dumps({"finished_at": time.monotonic()}), flush=True)


def daemon_run(client, collection):
    started = threading.Event()

    def count_many():
        started.set()
        client.execute([f"COUNT FROM {collection}"] * 150_000)

    threading.Thread(target=count_many, daemon=True).start()
    started.wait(10)
    time.sleep(0.5)


def cancelled_async(client, collection):
    async def main():
        future = client.execute_async(f"UPSERT INTO {collection} VALUES {{id: 1, vector: [1, 0, 0, 0]}} WAIT true")
        future.cancel()
        try:
            await future
        except asyncio.CancelledError:
            return
        raise SystemExit("the cancelled future did not raise CancelledError")

    asyncio.run(main())
    time.sleep(1)


def main():
    rest_url, grpc_url, transport, collection, case = sys.argv[1:6]
    extra = sys.argv[6] if len(sys.argv) > 6 else None
    client = pyzorv.Client(grpc_url, use_grpc=True) if transport == "grpc" else pyzorv.Client(rest_url)
    if case == "daemon":
        daemon_run(client, collection)
    elif case == "cancelled_async":
        cancelled_async(client, collection)
    else:
        interrupted_run(client, rest_url, collection, case, extra)


if __name__ == "__main__":
    main()
