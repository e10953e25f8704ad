"""Rows that carry only text, beside rows that bring their own vectors, on a real server with a local embedding
service: the text rows are embedded for the collection's vectors, every other row is stored exactly as given,
whichever way the rows go in (one statement, or upsert_many at any batch size) and over either transport."""

import http.server
import json
import time
import uuid

import pytest

import pyzorv
from loopback_http import LoopbackHttp

WORDS = ["red", "shoes", "hat"]


def embed(text):
    words = text.lower().split()
    return [float(words.count(word)) for word in WORDS] + [1.0]


class EmbeddingService:
    """Embeds a text as the counts of three words plus a constant; `texts` holds every text it was sent."""

    def __init__(self):
        self.texts = []
        texts = self.texts

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
                texts.extend(body["input"])
                reply = {"data": [{"index": i, "embedding": embed(text)} for i, text in enumerate(body["input"])]}
                data = json.dumps(reply).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self._server = LoopbackHttp(Handler)
        self.url = self._server.url + "/embed"

    def close(self):
        self._server.close()


@pytest.fixture(scope="module")
def service():
    running = EmbeddingService()
    yield running
    running.close()


@pytest.fixture(params=["rest", "grpc"])
def client(request, qdrant_url, qdrant_grpc_url, service):
    url, use_grpc = (qdrant_grpc_url, True) if request.param == "grpc" else (qdrant_url, False)
    with pyzorv.Client(url, use_grpc=use_grpc, embedder={"endpoint": service.url, "model": "words",
                                                         "dimension": 4}) as made:
        yield made


@pytest.fixture
def collection(client):
    name = "text_rows_" + uuid.uuid4().hex[:10]
    client.execute(f"CREATE COLLECTION {name} (dense VECTOR(4, DOT), sparse SPARSE)")
    yield name
    client.execute(f"DROP COLLECTION {name}")


OWN = [0.5, 0.25, 2.0, 1.0]  # exact in 32 bits, and stored unchanged under DOT

# (case, the row's fields besides its id, what it is stored with: "given", "text", "none" or the error)
ROWS = [
    ("own named vector", {"body": "own named red", "vector": {"dense": OWN}}, "given"),
    ("own unnamed vector", {"body": "own unnamed red", "vector": OWN}, "given"),
    ("wrong-size vector", {"body": "own wrong red", "vector": {"dense": [1.0, 2.0, 3.0]}}, "ZORV-EMBEDDING-DIM"),
    ("no vector, text", {"content": "red shoes", "title": "ignored"}, "text"),
    ("no vector, text under another key", {"title": "red hat"}, "none"),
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
def test_only_text_rows_are_embedded_and_every_other_row_is_stored_as_given(client, collection, service, way):
    sparse = reference_sparse(client, collection, ["red shoes", "red hat", "shoes shoes"])
    expected, texts_sent, texts_expected = {}, {}, {}
    next_id = iter(range(1, 1000))
    for case, fields, outcome in ROWS:
        for beside in (False, True):
            row = {"id": next(next_id), **fields}
            neighbours = [{"id": next(next_id), **text} for text in TEXT_ROWS] if beside else []
            rows = neighbours[:1] + [row] + neighbours[1:]
            sent = len(service.texts)
            if outcome.startswith("ZORV-"):
                with pytest.raises(pyzorv.ZorvExecutionError) as raised:
                    write(client, collection, rows, way)
                assert str(raised.value) == (
                    f"[{outcome}] embedding dimension mismatch for collection '{collection}' vector 'dense': "
                    "model produced 3, collection expects 4"), (case, beside)
                expected[row["id"]] = (case, beside, None)
                continue
            write(client, collection, rows, way)
            texts = [text["text"] if "text" in text else text["body"] for text in TEXT_ROWS] if beside else []
            vectors = {"given": {"dense": OWN}, "none": {},
                       "text": {"dense": embed(fields.get("content", "")), "sparse": sparse["red shoes"]}}
            expected[row["id"]] = (case, beside, vectors[outcome])
            for neighbour, text in zip(neighbours, texts):
                expected[neighbour["id"]] = (case, beside, {"dense": embed(text), "sparse": sparse[text]})
            # A row with its own vector, or without a text row's key, sends no text to the service.
            embedded = texts + (["red shoes"] if outcome == "text" else [])
            texts_sent[case, beside] = sorted(service.texts[sent:])
            texts_expected[case, beside] = sorted(embedded)
    points = stored(client, collection, list(expected))
    got = {point_id: (case, beside, points.get(point_id)) for point_id, (case, beside, _) in expected.items()}
    assert got == expected
    assert texts_sent == texts_expected


@pytest.mark.parametrize("use_grpc", [False, True], ids=["rest", "grpc"])
def test_a_size_refusal_reads_a_replaced_collection_afresh(qdrant_url, qdrant_grpc_url, use_grpc):
    """Sizes are checked against the description the client read last; a collection that another client has
    since made again with another size is refused once, then read afresh."""
    url = qdrant_grpc_url if use_grpc else qdrant_url
    name = "resized_" + uuid.uuid4().hex[:10]
    with pyzorv.Client(url, use_grpc=use_grpc) as client, pyzorv.Client(url, use_grpc=use_grpc) as other:
        client.execute(f"CREATE COLLECTION {name} (v VECTOR(4, DOT))")
        try:
            client.execute(f"UPSERT INTO {name} VALUES {{id: 1, vector: [1, 0, 0, 0]}} WAIT true")
            other.execute(f"DROP COLLECTION {name}; CREATE COLLECTION {name} (v VECTOR(3, DOT))")
            upsert = f"UPSERT INTO {name} VALUES {{id: 2, vector: [0.5, 0.25, 2.0]}} WAIT true"
            with pytest.raises(pyzorv.ZorvExecutionError) as refused:
                client.execute(upsert)
            assert refused.value.code == "ZORV-EMBEDDING-DIM"
            client.execute(upsert)
            points = client.execute(f"QUERY POINTS (2) FROM {name} WITH VECTOR true").points()
            assert [point.vector for point in points] == [{"v": [0.5, 0.25, 2.0]}]
        finally:
            other.execute(f"DROP COLLECTION {name}")
