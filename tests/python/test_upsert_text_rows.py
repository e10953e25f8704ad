"""Rows that carry only text, beside rows that bring their own vectors, on a real server with a local embedding
service: the text rows are embedded for the collection's vectors, every other row is stored exactly as given,
whichever way the rows go in (one statement, or upsert_many at any batch size) and over either transport."""

import math
import uuid

import pytest

import pyzorv
from embedding_stand_in import embed


@pytest.fixture(params=["rest", "grpc"])
def client(request, qdrant_url, qdrant_grpc_url, embedding_service):
    url, use_grpc = (qdrant_grpc_url, True) if request.param == "grpc" else (qdrant_url, False)
    with pyzorv.Client(url, use_grpc=use_grpc, embedder=embedding_service.embedder()) as made:
        yield made


@pytest.fixture
def collection(client):
    name = "text_rows_" + uuid.uuid4().hex[:10]
    client.execute(f"CREATE COLLECTION {name} (dense VECTOR(4, DOT), sparse SPARSE)")
    yield name
    client.execute(f"DROP COLLECTION {name}")


OWN = [0.5, 0.25, 2.0, 1.0]  # exact in 32 bits, and stored unchanged under DOT

# (case, the row's fields besides its id, what it is stored with: "given", "none", ("text", the text embedded) or
# the error)
ROWS = [
    ("own named vector", {"body": "own named red", "vector": {"dense": OWN}}, "given"),
    ("own unnamed vector", {"body": "own unnamed red", "vector": OWN}, "given"),
    ("wrong-size vector", {"body": "own wrong red", "vector": {"dense": [1.0, 2.0, 3.0]}}, "ZORV-EMBEDDING-DIM"),
    ("no vector, text", {"content": "red shoes", "title": "ignored"}, ("text", "red shoes")),
    ("no vector, title", {"title": "red hat"}, ("text", "red hat")),
    # After text, body and content: title, description, name, summary, document, keys in any case.
    ("no vector, description before name", {"name": "hat", "Description": "red red", "summary": "shoes"},
     ("text", "red red")),
    ("no vector, an empty title and a number passed over", {"title": "", "summary": 3, "document": "shoes hat"},
     ("text", "shoes hat")),
    ("no vector, no text", {"colour": "red"}, "none"),
]
TEXT_ROWS = [{"body": "red hat"}, {"text": "shoes shoes", "body": "not this one"}]


def write(client, collection, rows, way):
    if way == "execute":
        client.execute(f"UPSERT INTO {collection} VALUES ? WAIT true", params=[[rows]])
        return
    client.upsert_many(collection, rows, batch_size=way)


def stored(client, collection, ids):
    """{id: vector} of the points stored under `ids`. upsert_many does not wait for its writes to be applied: a
    waited write after them is applied after them, so the read that follows it sees them all."""
    client.execute(f"DELETE FROM {collection} WHERE id = 999999 WAIT true")
    points = client.execute(f"QUERY POINTS ({', '.join(map(str, ids))}) FROM {collection} WITH VECTOR true")
    return {point.id: point.vector for point in points.points()}


def reference_sparse(client, collection, texts):
    """The BM25 vectors of `texts`, from a statement that asks for them with a written USING HYBRID target."""
    ids = list(range(900, 900 + len(texts)))
    rows = ", ".join(f"{{id: {i}, body: '{text}', vector: {{dense: [0, 0, 0, 1]}}}}" for i, text in zip(ids, texts))
    client.execute(f"UPSERT INTO {collection} VALUES {rows} USING HYBRID WAIT true")
    points = stored(client, collection, ids)
    # A written target embeds every row, its own vector replaced: what the statement asked for.
    assert all(points[i]["dense"] == embed(text) for i, text in zip(ids, texts))
    client.execute(f"DELETE FROM {collection} WHERE id IN ({', '.join(map(str, ids))}) WAIT true")
    return {text: points[i]["sparse"] for i, text in zip(ids, texts)}


@pytest.mark.parametrize("way", ["execute", 1, 2, 100])
def test_only_text_rows_are_embedded_and_every_other_row_is_stored_as_given(client, collection, embedding_service,
                                                                           way):
    sparse = reference_sparse(client, collection, ["red shoes", "red hat", "shoes shoes", "red red", "shoes hat"])
    expected, texts_sent, texts_expected = {}, {}, {}
    next_id = iter(range(1, 1000))
    for case, fields, outcome in ROWS:
        for beside in (False, True):
            row = {"id": next(next_id), **fields}
            neighbours = [{"id": next(next_id), **text} for text in TEXT_ROWS] if beside else []
            rows = neighbours[:1] + [row] + neighbours[1:]
            sent = len(embedding_service.texts)
            if isinstance(outcome, str) and outcome.startswith("ZORV-"):
                with pytest.raises(pyzorv.ZorvExecutionError) as raised:
                    write(client, collection, rows, way)
                assert str(raised.value) == (
                    f"[{outcome}] embedding dimension mismatch for collection '{collection}' vector 'dense': "
                    "model produced 3, collection expects 4"), (case, beside)
                expected[row["id"]] = (case, beside, None)
                continue
            write(client, collection, rows, way)
            texts = [text["text"] if "text" in text else text["body"] for text in TEXT_ROWS] if beside else []
            own_text = outcome[1] if isinstance(outcome, tuple) else None
            if own_text is None:
                expected[row["id"]] = (case, beside, {"given": {"dense": OWN}, "none": {}}[outcome])
            else:
                expected[row["id"]] = (case, beside, {"dense": embed(own_text), "sparse": sparse[own_text]})
            for neighbour, text in zip(neighbours, texts):
                expected[neighbour["id"]] = (case, beside, {"dense": embed(text), "sparse": sparse[text]})
            # A row with its own vector, or without a text, sends no text to the service.
            embedded = texts + ([own_text] if own_text else [])
            texts_sent[case, beside] = sorted(embedding_service.texts[sent:])
            texts_expected[case, beside] = sorted(embedded)
    points = stored(client, collection, list(expected))
    got = {point_id: (case, beside, points.get(point_id)) for point_id, (case, beside, _) in expected.items()}
    assert got == expected
    assert texts_sent == texts_expected


@pytest.mark.parametrize("rows, created", [
    ([{"id": 1, "title": "red hat"}], False),
    ([{"id": 1, "title": "red hat"}, {"id": 2, "Body": "shoes"}], True),
])
def test_only_a_text_under_text_body_or_content_creates_a_missing_collection(client, embedding_service, rows,
                                                                             created):
    """A created collection has a dense (Cosine: stored normalised) and a sparse vector, and every text row of the
    statement is embedded."""
    name = "made_for_text_" + uuid.uuid4().hex[:10]
    sent = len(embedding_service.texts)
    try:
        if not created:
            with pytest.raises(pyzorv.ZorvBackendError) as refused:
                write(client, name, rows, "execute")
            assert refused.value.code == "ZORV-BACKEND-COLLECTION-NOT-FOUND", refused.value
            assert name not in client.execute("SHOW COLLECTIONS").results[0]["data"]["collections"]
            assert embedding_service.texts[sent:] == []
            return
        write(client, name, rows, "execute")
        points = stored(client, name, [1, 2])
        unit = {text: [x / math.sqrt(sum(y * y for y in embed(text))) for x in embed(text)]
                for text in ("red hat", "shoes")}
        assert {point_id: vector["dense"] for point_id, vector in points.items()} == {
            1: pytest.approx(unit["red hat"], rel=1e-6), 2: pytest.approx(unit["shoes"], rel=1e-6)}
        assert all(set(vector) == {"dense", "sparse"} for vector in points.values())
    finally:
        client.execute(f"DROP COLLECTION {name}")


def test_a_batch_member_that_creates_a_missing_collection_waits_as_its_batch_says(client):
    """Written alone, an UPSERT after a read that found no collection waits; inside a BATCH the header decides,
    and the member is not refused for a WAIT of its own."""
    name = "made_in_batch_" + uuid.uuid4().hex[:10]
    try:
        report = client.execute(f"BATCH {{ UPSERT INTO {name} VALUES {{id: 1, body: 'red hat'}} USING HYBRID }}")
        assert [(result["ok"], result["operation"]) for result in report.results] == [(True, "UPSERT")]
        assert set(stored(client, name, [1])[1]) == {"dense", "sparse"}
    finally:
        client.execute(f"DROP COLLECTION {name}")
