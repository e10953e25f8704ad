"""When an UPSERT reads its collection's description first, on a real server over both transports. Without an
embedder, rows that all name their vectors are sent at once, for the server to check; unnamed vectors are named,
and sized, from the description, which upsert_many reads once a call. With an embedder every row vector is sized
from it. A description the client read before is read afresh when a row's size does not match it, so a collection
that another client has made again takes the write."""

import uuid

import pytest

import pyzorv
from embedding_stand_in import embed
from h2_proxy import H2Proxy
from recording_proxy import RecordingProxy


@pytest.fixture(params=["rest", "grpc"])
def transport(request, qdrant_url, qdrant_grpc_url):
    """(url, use_grpc) of the server over one transport."""
    return (qdrant_grpc_url, True) if request.param == "grpc" else (qdrant_url, False)


@pytest.fixture
def name(qdrant_url):
    made = "described_" + uuid.uuid4().hex[:10]
    yield made
    with pyzorv.Client(qdrant_url) as client:
        client.execute(f"DROP COLLECTION {made}")


def write(client, collection, rows, way):
    if way == "execute":
        client.execute(f"UPSERT INTO {collection} VALUES ? WAIT true", params=[[rows]])
    else:
        client.upsert_many(collection, rows)


def stored(client, collection, ids):
    """{id: vector} of the points stored under `ids`; the waited DELETE comes after any write upsert_many left
    unapplied."""
    client.execute(f"DELETE FROM {collection} WHERE id = 999999 WAIT true")
    points = client.execute(f"QUERY POINTS ({', '.join(map(str, ids))}) FROM {collection} WITH VECTOR true")
    return {point.id: point.vector for point in points.points()}


OLD, NEW = [1.0, 0.5, 0.25], [0.5, 0.25, 2.0, 1.0]  # exact in 32 bits


@pytest.mark.parametrize("way", ["execute", "upsert_many"])
@pytest.mark.parametrize("rows, embedder", [
    ("named", False), ("unnamed", False), ("unnamed, vector renamed", False), ("named", True), ("unnamed", True),
    ("text", True),
])
def test_a_collection_made_again_elsewhere_takes_the_write_at_once(qdrant_url, transport, embedding_service, name,
                                                                   rows, embedder, way):
    url, use_grpc = transport
    settings = embedding_service.embedder() if embedder else None
    vector = "e" if rows.endswith("renamed") else "d"

    def row(point_id, values):
        return {"id": point_id, "vector": {"d": values} if rows == "named" else values}

    with pyzorv.Client(url, use_grpc=use_grpc, embedder=settings) as client, pyzorv.Client(qdrant_url) as other:
        other.execute(f"CREATE COLLECTION {name} (d VECTOR(3, DOT))")
        write(client, name, [row(1, OLD)], way)  # read now where the client reads the description
        other.execute(f"DROP COLLECTION {name}; CREATE COLLECTION {name} ({vector} VECTOR(4, DOT))")
        written = {"id": 2, "body": "red shoes"} if rows == "text" else row(2, NEW)
        write(client, name, [written], way)
        assert stored(client, name, [2]) == {2: {vector: embed("red shoes") if rows == "text" else NEW}}
        # The description read afresh is the one rows are held to.
        with pytest.raises(pyzorv.ZorvError) as refused:
            write(client, name, [row(3, OLD)], way)
        checked_by_server = rows == "named" and not embedder and way == "execute"
        assert refused.value.code == ("ZORV-BACKEND-DIMENSION-MISMATCH" if checked_by_server
                                      else "ZORV-EMBEDDING-DIM"), refused.value


def rest_requests(proxy, collection):
    """(method, path) of each request the proxy passed on, the collection's name written C."""
    return [(method, path.replace(collection, "C")) for method, path, _ in proxy.requests]


DESCRIBE = [("GET", "/collections/C"), ("GET", "/collections/C")]  # the existence check, then the read


# (embedder, the row's vector, way, REST requests of the first call and of the second, gRPC calls of each)
REQUESTS = [
    (False, {"v": [1.0, 0.5]}, "execute", [("PUT", "/collections/C/points?wait=true")], 1),
    (False, [1.0, 0.5], "execute", DESCRIBE + [("PUT", "/collections/C/points?wait=true")], 3),
    (True, {"v": [1.0, 0.5]}, "execute", DESCRIBE + [("PUT", "/collections/C/points?wait=true")], 3),
    (False, {"v": [1.0, 0.5]}, "upsert_many", DESCRIBE + [("PUT", "/collections/C/points?wait=false")], 3),
]


@pytest.mark.parametrize("embedder, vector, way, rest_first, grpc_first", REQUESTS)
def test_the_requests_an_upsert_sends(qdrant_url, qdrant_grpc_url, embedding_service, name, embedder, vector,
                                      way, rest_first, grpc_first):
    """A second call finds the description that the first one read, if it read one."""
    with pyzorv.Client(qdrant_url) as setup:
        setup.execute(f"CREATE COLLECTION {name} (v VECTOR(2, DOT))")
    settings = embedding_service.embedder() if embedder else None
    rest_proxy, grpc_proxy = RecordingProxy(qdrant_url), H2Proxy(qdrant_grpc_url)
    try:
        with pyzorv.Client(rest_proxy.url, embedder=settings) as rest, \
                pyzorv.Client(grpc_proxy.url, use_grpc=True, embedder=settings) as grpc:
            for client in (rest, grpc):
                write(client, name, [{"id": 1, "vector": vector}], way)
            first = (rest_requests(rest_proxy, name), len(grpc_proxy.calls))
            for client in (rest, grpc):
                write(client, name, [{"id": 2, "vector": vector}], way)
            second = (rest_requests(rest_proxy, name)[len(first[0]):], len(grpc_proxy.calls) - first[1])
    finally:
        rest_proxy.close()
        grpc_proxy.close()
    assert first == (rest_first, grpc_first)
    assert second == (rest_first[-1:], 1)


@pytest.mark.parametrize("statement", ["upsert", "query"])
def test_a_refusal_of_names_from_an_older_description_reads_it_afresh_next_time(qdrant_url, transport, name,
                                                                               statement):
    """Made again under another vector name of the same size: the names the client took from the description it
    read before are the server's to refuse, once; the next statement reads the description afresh."""
    url, use_grpc = transport
    point = "UPSERT INTO {c} VALUES {{id: {id}, vector: [1.0, 0.5, 0.25]}} WAIT true"
    query = "QUERY [1.0, 0.5, 0.25] FROM {c} LIMIT 3"
    with pyzorv.Client(url, use_grpc=use_grpc) as client, pyzorv.Client(qdrant_url) as other:
        other.execute(f"CREATE COLLECTION {name} (d VECTOR(3, DOT))")
        client.execute([point.format(c=name, id=1), query.format(c=name)])  # both take the name d
        other.execute(f"DROP COLLECTION {name}; CREATE COLLECTION {name} (e VECTOR(3, DOT))")
        other.execute(point.format(c=name, id=7))
        text = point.format(c=name, id=2) if statement == "upsert" else query.format(c=name)
        with pytest.raises(pyzorv.ZorvBackendError):
            client.execute(text)
        report = client.execute(text)
        assert report.ok
        if statement == "upsert":
            assert stored(client, name, [2]) == {2: {"e": OLD}}
        else:
            assert [hit.id for hit in report.hits()] == [7]
