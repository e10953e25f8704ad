"""A row that the row reader refuses (no id, a bad id, an empty vector, a text holding U+0000) fails the
upsert_many chunk that holds it, with its index in `rows` and its key in the message: under "continue" the report
holds one result per chunk and the other chunks are stored; under "stop" the chunks before it stay stored and its
error is raised. The chunk with the bad row sends nothing."""

import time
import uuid

import pytest

from pyzorv import Client, ZorvValidationError

BOUND_SECONDS = 30  # chunks go out without waiting: how long the server may take to apply them

# A bad row, the code it is refused with, and the message after "upsert_many rows[i]".
REFUSED = [
    ({"vector": [1.0, 0.5]}, "ZORV-VALIDATION-UPSERT-ID", "['id']: each UPSERT row requires an id"),
    ({"id": -1, "vector": [1.0, 0.5]}, "ZORV-VALIDATION-POINT-ID",
     "['id']: point IDs must be unsigned integers or strings"),
    ({"ID": 1.5, "vector": [1.0, 0.5]}, "ZORV-VALIDATION-POINT-ID",
     "['ID']: point IDs must be unsigned integers or strings"),
    ({"id": 3, "vector": []}, "ZORV-VALIDATION-VECTOR", "['vector']: multidense vector cannot be empty"),
    ({"id": 3, "Vector": "x"}, "ZORV-VALIDATION-VECTOR",
     "['Vector']: vector must be a dense list, sparse object, or list of dense lists"),
    ({"id": 3, "vector": [1.0, 0.5], "note": "a\x00b"}, "ZORV-BIND-TYPE-MISMATCH",
     "['note']: cannot bind a string containing U+0000; remove the NUL character"),
]
REFUSED_IDS = ["no-id", "negative-id", "float-id", "empty-vector", "string-vector", "nul-payload"]


@pytest.fixture(scope="module", params=["rest", "grpc"])
def client(request, qdrant_url, qdrant_grpc_url):
    with Client(qdrant_grpc_url, use_grpc=True) if request.param == "grpc" else Client(qdrant_url) as opened:
        yield opened


@pytest.fixture
def collection(qdrant_url):
    name = "refused_rows_" + uuid.uuid4().hex[:12]
    with Client(qdrant_url) as rest:
        rest.execute(f"CREATE COLLECTION {name} (v VECTOR(2, COSINE))")
        try:
            yield name
        finally:
            rest.execute(f"DROP COLLECTION {name}")


def rows_with(bad, at, count=6):
    rows = [{"id": i, "vector": [1.0, i / 10]} for i in range(count)]
    for index in at:
        rows[index] = bad
    return rows


def stored_ids(client, collection, expected):
    """The ids in the collection once it holds `expected` (a bounded wait), or as they are at the bound."""
    deadline = time.monotonic() + BOUND_SECONDS
    while True:
        ids = sorted(hit.id for hit in client.execute(f"SCROLL FROM {collection} LIMIT 100").hits())
        if ids == expected or time.monotonic() > deadline:
            return ids
        time.sleep(0.05)


def outline(report):
    return [(result["ok"], result["operation"], result["message"]) for result in report.results]


@pytest.mark.parametrize("bad, code, message", REFUSED, ids=REFUSED_IDS)
def test_a_refused_row_fails_its_chunk_and_the_others_are_stored(client, collection, bad, code, message):
    rows = rows_with(bad, at=[3])
    report = client.upsert_many(collection, rows, batch_size=2, on_error="continue")
    assert outline(report) == [
        (True, "UPSERT", "Upserted 2 point(s)"),
        (False, "UPSERT", f"[{code}] upsert_many rows[3]{message}"),
        (True, "UPSERT", "Upserted 2 point(s)"),
    ]
    assert (report.ok, report.succeeded, report.failed) == (False, 2, 1)
    assert stored_ids(client, collection, [0, 1, 4, 5]) == [0, 1, 4, 5]


@pytest.mark.parametrize("bad, code, message", REFUSED, ids=REFUSED_IDS)
def test_a_refused_row_under_stop_raises_after_the_chunks_before_it(client, collection, bad, code, message):
    with pytest.raises(ZorvValidationError) as raised:
        client.upsert_many(collection, rows_with(bad, at=[3]), batch_size=2)
    assert str(raised.value) == f"[{code}] upsert_many rows[3]{message}"
    assert (raised.value.code, raised.value.span) == (code, None)
    assert stored_ids(client, collection, [0, 1]) == [0, 1]


NO_ID = {"vector": [1.0, 0.5]}
NO_ID_AT = "[ZORV-VALIDATION-UPSERT-ID] upsert_many rows[{}]['id']: each UPSERT row requires an id"


def chunk_outline(batch_size, failed):
    """One (ok, message) per chunk of rows 0..5; `failed` maps a failed chunk to the bad row it names."""
    chunks = range((6 + batch_size - 1) // batch_size)
    return [(False, NO_ID_AT.format(failed[i])) if i in failed
            else (True, f"Upserted {min(batch_size, 6 - i * batch_size)} point(s)") for i in chunks]


# Rows 0..5 with rows without id at `at`: the failed chunks (by the first bad row each holds) and the ids
# stored under "continue" and under "stop".
@pytest.mark.parametrize("batch_size, at, failed, stored", [
    (1, [3], {3: 3}, {"continue": [0, 1, 2, 4, 5], "stop": [0, 1, 2]}),
    (2, [3, 4], {1: 3, 2: 4}, {"continue": [0, 1], "stop": [0, 1]}),
    (4, [3, 2], {0: 2}, {"continue": [4, 5], "stop": []}),
    (100, [5], {0: 5}, {"continue": [], "stop": []}),
])
@pytest.mark.parametrize("on_error", ["continue", "stop"])
def test_a_refused_row_fails_only_its_chunk_at_any_batch_size(client, collection, on_error, batch_size, at, failed,
                                                             stored):
    rows = rows_with(NO_ID, at)
    if on_error == "continue":
        report = client.upsert_many(collection, rows, batch_size=batch_size, on_error=on_error)
        assert [(result["ok"], result["message"]) for result in report.results] == chunk_outline(batch_size, failed)
    else:
        with pytest.raises(ZorvValidationError) as raised:
            client.upsert_many(collection, rows, batch_size=batch_size, on_error=on_error)
        assert str(raised.value) == NO_ID_AT.format(failed[min(failed)])
    assert stored_ids(client, collection, stored[on_error]) == stored[on_error]


def test_a_value_python_cannot_hand_over_is_refused_before_any_chunk(client, collection):
    rows = rows_with({"id": 3, "vector": [1.0, float("nan")]}, at=[3])
    with pytest.raises(ValueError) as raised:
        client.upsert_many(collection, rows, batch_size=2, on_error="continue")
    assert str(raised.value) == "upsert_many rows[3]['vector']: cannot bind non-finite float value 'NaN'"
    client.execute(f"UPSERT INTO {collection} VALUES {{id: 9, vector: [1.0, 0.5]}} WAIT true")
    assert stored_ids(client, collection, [9]) == [9]
