"""One statement, one result: each statement gives the same report over REST and over gRPC, and the
same write leaves the same points behind, or both transports refuse it before anything is sent."""

import random
import uuid

import pytest

from pyzorv import Client, ZorvBackendError, ZorvError, ZorvValidationError

# Payload instants around the boundaries the datetime forms below fall on.
STAMPS = [
    "2023-12-31T22:00:00Z", "2023-12-31T22:30:00Z", "2023-12-31T23:00:00Z", "2023-12-31T23:59:59.5Z",
    "2024-01-01T00:00:00Z", "2024-01-01T00:00:00.000001Z", "2024-01-01T00:00:00.5Z", "2024-01-01T00:00:59.9Z",
    "2024-01-01T00:01:00Z", "2024-01-01T00:01:00.5Z", "2024-01-01T00:30:00Z", "2024-01-01T01:00:00Z",
    "2024-01-01T01:00:01Z", "2024-01-01T05:30:00Z", "2024-01-02T00:00:00Z", "0024-01-01T00:00:00Z",
]
INSIDE, OUTSIDE = "{lat: 0.5, lon: 0.5}", "{lat: 2.0, lon: 2.0}"
OPEN_RING = "[{lat: 0, lon: 0}, {lat: 0, lon: 1}, {lat: 1, lon: 1}, {lat: 1, lon: 0}]"
CLOSED_RING = "[{lat: 0, lon: 0}, {lat: 0, lon: 1}, {lat: 1, lon: 1}, {lat: 1, lon: 0}, {lat: 0, lon: 0}]"
OPEN_HOLE = "[{lat: 0.1, lon: 0.1}, {lat: 0.1, lon: 0.2}, {lat: 0.2, lon: 0.2}]"
CLOSED_HOLE = "[{lat: 0.1, lon: 0.1}, {lat: 0.1, lon: 0.2}, {lat: 0.2, lon: 0.2}, {lat: 0.1, lon: 0.1}]"
# Closed but of three points: Qdrant takes a ring of four or more.
SHORT_RING = "[{lat: 0, lon: 0}, {lat: 0, lon: 1}, {lat: 0, lon: 0}]"
SHORT_HOLE = "[{lat: 0.4, lon: 0.4}, {lat: 0.4, lon: 0.6}, {lat: 0.4, lon: 0.4}]"

# Forms Qdrant's REST API reads in a range: a date alone, no zone, no seconds, single digits, a space
# or 't' for 'T', fractions past nanoseconds, numeric offsets with and without a colon or minutes,
# U+2212 for minus, "UTC", white space around the parts, a signed year, a leap second.
DATETIMES = [
    "2024-01-01", "2024-1-1", "24-01-01", "+2024-01-01", " 2024-01-01", "2024-01-01T00:00:00Z",
    "2024-01-01T00:00:00z", "2024-01-01T00:00:00", "2024-01-01 00:00:00", "2024-01-01 00:00",
    "2024-01-01T00:00", "2024-01-01t00:00:00Z", "2024-01-01 1:0:0", "2024-01-01T00:00:00.5",
    "2024-01-01T00:00:00.000001Z", "2024-01-01T00:00:00.0000001Z", "2024-01-01T00:00:00.1234567891Z",
    "2024-01-01T01:00:00+01:00", "2024-01-01T01:00:00+0100", "2024-01-01T01:00:00+01",
    "2024-01-01T00:00:00-00:30", "2024-01-01T05:30:00+05:30", "2024-01-01T00:00:00.5\u221201:00",
    "2024-01-01T00:00:00 UTC", "2024-01-01T00:00:00utc", "2024-01-01T00:00:00Z  ", "2024-01-01 01:00:00 +01 ",
    "2024 -01- 01T00: 00:00Z", "2024-01-01T00:00:60Z", "2024-01-01T00:00:60.5+00:00",
]
# Forms REST refuses: no seconds before a zone, a trailing space without a zone, another separator,
# a day or an hour out of range, an hour without minutes in an offset, plain words.
NOT_DATETIMES = [
    "2024-01-01T00:00Z", "2024-01-01 ", "2024/01/01", "2024-02-30", "2024-01-01T24:00:00Z",
    "2024-01-01T00:00:00+1", "02024-01-01", "yesterday",
]


def quoted(text):
    return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"


def seed_statements(name):
    rows = []
    for i, stamp in enumerate(STAMPS, start=1):
        loc = INSIDE if i % 3 else OUTSIDE
        rows.append(f"{{id: {i}, vector: {{v: [1.0, {i / 10}], s: {{indices: [1, {i % 4 + 2}], values: [1.0, 0.5]}}}}, "
                    f"ts: '{stamp}', loc: {loc}, n: {i}, tag: 'r{i % 2}'}}")
    return [
        f"CREATE COLLECTION {name} (v VECTOR(2, DOT), s SPARSE WITH SPARSE (modifier = 'idf'))",
        f"UPSERT INTO {name} VALUES {', '.join(rows)} WAIT true",
    ]


@pytest.fixture(scope="module")
def clients(qdrant_url, qdrant_grpc_url):
    return {"rest": Client(qdrant_url), "grpc": Client(qdrant_grpc_url, use_grpc=True)}


@pytest.fixture(scope="module")
def seeded(clients):
    name = "parity_" + uuid.uuid4().hex[:12]
    clients["rest"].execute(seed_statements(name))
    try:
        yield name
    finally:
        clients["rest"].execute(f"DROP COLLECTION {name}")


def outcome(client, statement):
    """What a caller sees: the results without timings, or the refusal's code and span."""
    try:
        report = client.execute(statement)
    except ZorvError as error:
        return ("refused", error.code, error.span)
    return [(r["ok"], r["operation"], r.get("data")) for r in report.results]


def run_both(clients, statement):
    rest, grpc = outcome(clients["rest"], statement), outcome(clients["grpc"], statement)
    return rest, grpc


def comparable_hits(result):
    # Scores are 32-bit on the server: REST's shortest text and gRPC's float may differ in the last
    # bits; hits of equal score may come in either order. Which of the points tied at the lowest score
    # make the LIMIT is the server's choice, so those are compared by their score and number alone.
    if not isinstance(result, list):
        return result
    compared = []
    for ok, operation, data in result:
        hits = [(hit["id"], round(hit["score"], 5)) for hit in data]
        lowest = min((score for _, score in hits), default=None)
        tied = sum(1 for _, score in hits if score == lowest)
        compared.append((ok, operation, sorted(hit for hit in hits if hit[1] != lowest), lowest, tied))
    return compared


READS = [
    "COUNT FROM {c} WHERE ts >= {d}",
    "COUNT FROM {c} WHERE ts < {d}",
    "COUNT FROM {c} WHERE ts BETWEEN {d} AND '2024-01-01T02:00:00Z'",
    "QUERY FORMULA score FROM {c} PREFETCH (QUERY [0.0, 1.0] USING v WHERE ts > {d} LIMIT 20) LIMIT 20",
    "QUERY FORMULA score + CASE WHEN ts <= {d} THEN 10.0 ELSE 0.0 END FROM {c} "
    "PREFETCH (QUERY [0.0, 1.0] USING v LIMIT 20) LIMIT 20",
    "QUERY {{indices: [1, 2], values: [1.0, 1.0]}} FROM {c} USING s AS SPARSE PARAMS (idf = WHERE ts >= {d}) LIMIT 20",
]


@pytest.mark.parametrize("form", DATETIMES)
@pytest.mark.parametrize("template", READS, ids=[t.split(" FROM")[0][:24] for t in READS])
def test_datetime_ranges_read_the_same(clients, seeded, template, form):
    statement = template.format(c=seeded, d=quoted(form))
    rest, grpc = run_both(clients, statement)
    assert isinstance(rest, list), rest
    if statement.startswith("COUNT"):
        assert grpc == rest
    else:
        assert comparable_hits(grpc) == comparable_hits(rest)


@pytest.mark.parametrize("form", NOT_DATETIMES)
def test_text_bounds_rest_refuses_are_refused_unsent_over_grpc(clients, seeded, form):
    statement = f"COUNT FROM {seeded} WHERE ts > {quoted(form)}"
    with pytest.raises(ZorvBackendError) as over_rest:
        clients["rest"].execute(statement)
    assert over_rest.value.code == "ZORV-BACKEND-HTTP"
    with pytest.raises(ZorvValidationError) as over_grpc:
        clients["grpc"].execute(statement)
    start = statement.index(quoted(form))
    assert over_grpc.value.code == "ZORV-GRPC-RANGE-TYPE"
    assert over_grpc.value.span == (start, start + len(quoted(form).encode()))
    assert "is neither a number nor a datetime Qdrant reads" in str(over_grpc.value)


def test_a_range_mixing_a_number_and_a_datetime_is_refused_on_both(clients, seeded):
    statement = f"COUNT FROM {seeded} WHERE ts BETWEEN 5 AND '2024-01-01'"
    with pytest.raises(ZorvBackendError):
        clients["rest"].execute(statement)
    with pytest.raises(ZorvValidationError) as over_grpc:
        clients["grpc"].execute(statement)
    assert over_grpc.value.code == "ZORV-GRPC-RANGE-TYPE"
    assert over_grpc.value.span == (statement.index("'2024"), len(statement))
    assert "range mixes a number and a datetime" in str(over_grpc.value)


def generated_forms(count):
    """Datetime-like texts from a small grammar, most of them read by Qdrant, some refused."""
    rng = random.Random(55)
    valid = 6  # how much likelier the first choice of a part is than each other one
    parts = [
        [""] * valid + [" "], ["2024"] * valid + ["24", "+2024", "02024"], ["-"] * valid + [" -", "/"],
        ["01"] * valid + ["1", "13", " 01"], ["-"], ["01"] * valid + ["1", "31", "00"],
        ["T"] * valid + [" ", " ", "t", "", "  "], ["00"] * valid + ["0", "23", "24", "1"], [":"],
        ["00"] * valid + ["0", "30", "60"], [":00"] * valid + [":0", ":59", ":60", "", ":61"],
        [""] * valid + [".5", ".", ".1234567891"],
        [""] * valid + ["Z", "z", "UTC", " Z", "+01:00", "+0100", "+01", "-01:30", "+01:3", "+24:00", "\u221201:00",
                        "+1"],
        [""] * valid + [" ", "x"],
    ]
    return sorted({"".join(rng.choice(p) for p in parts) for _ in range(count)})


def test_generated_datetime_forms_agree_with_rest(clients, seeded):
    # Each form either reads as the same instant on both transports (the counts on both sides of it
    # agree over points a second apart and less), or REST refuses it and gRPC refuses it unsent.
    accepted = 0
    for form in generated_forms(400):
        for op in (">=", "<="):
            statement = f"COUNT FROM {seeded} WHERE ts {op} {quoted(form)}"
            rest, grpc = run_both(clients, statement)
            if isinstance(rest, list):
                accepted += 1
                assert grpc == rest, (form, rest, grpc)
            else:
                assert rest[1] == "ZORV-BACKEND-HTTP", (form, rest)
                assert grpc[1] == "ZORV-GRPC-RANGE-TYPE", (form, grpc)
    assert accepted > 100


def contents(client, name):
    report = client.execute(f"SCROLL FROM {name} LIMIT 100")
    return [(hit["id"], hit["payload"]) for hit in report.results[0]["data"]]


@pytest.fixture
def twins(clients):
    """Two equal collections, one written over REST, the other over gRPC."""
    names = {kind: f"twin_{kind}_" + uuid.uuid4().hex[:10] for kind in clients}
    for name in names.values():
        clients["rest"].execute(seed_statements(name))
    try:
        yield names
    finally:
        for name in names.values():
            clients["rest"].execute(f"DROP COLLECTION {name}")


def polygon(ring, hole=None):
    interiors = f", interiors: [{hole}]" if hole else ""
    return f"loc GEO_POLYGON {{exterior: {ring}{interiors}}}"


# "{c}" stands for the collection.
WRITES = [
    # Refused on both before anything is sent; the text of the open ring is the error's span.
    (f"DELETE FROM {{c}} WHERE {polygon(OPEN_RING)} WAIT true", OPEN_RING),
    (f"DELETE FROM {{c}} WHERE {polygon(CLOSED_RING, OPEN_HOLE)} WAIT true", OPEN_HOLE),
    (f"BATCH {{ DELETE FROM {{c}} WHERE n > 100; DELETE FROM {{c}} WHERE {polygon(OPEN_RING)} }} WAIT true",
     OPEN_RING),
    (f"BATCH {{ UPDATE {{c}} SET PAYLOAD = {{hit: true}} WHERE {polygon(OPEN_RING)} }} WAIT true", OPEN_RING),
    # The executor sends these two as one batch.
    (f"UPDATE {{c}} SET PAYLOAD = {{a: 1}} WHERE n = 1 WAIT true; "
     f"UPDATE {{c}} SET PAYLOAD = {{hit: true}} WHERE {polygon(OPEN_RING)} WAIT true", OPEN_RING),
    (f"DELETE FROM {{c}} WHERE {polygon(SHORT_RING)} WAIT true", SHORT_RING),
    (f"DELETE FROM {{c}} WHERE {polygon(CLOSED_RING, SHORT_HOLE)} WAIT true", SHORT_HOLE),
    (f"BATCH {{ DELETE FROM {{c}} WHERE n > 100; DELETE FROM {{c}} WHERE {polygon(CLOSED_RING, SHORT_HOLE)} }} "
     "WAIT true", SHORT_HOLE),
    (f"UPDATE {{c}} SET PAYLOAD = {{a: 1}} WHERE n = 1 WAIT true; "
     f"DELETE FROM {{c}} WHERE {polygon(CLOSED_RING, SHORT_HOLE)} WAIT true", SHORT_HOLE),
    # Carried out alike.
    (f"DELETE FROM {{c}} WHERE {polygon(CLOSED_RING)} WAIT true", None),
    (f"DELETE FROM {{c}} WHERE {polygon(CLOSED_RING, CLOSED_HOLE)} AND ts >= '2024-01-01 00:00' WAIT true", None),
    (f"BATCH {{ UPDATE {{c}} SET PAYLOAD = {{hit: true}} WHERE {polygon(CLOSED_RING)}; "
     f"DELETE FROM {{c}} WHERE ts < '2024-01-01T01:00:00+01' }} WAIT true", None),
    ("UPDATE {c} SET PAYLOAD = {late: true} WHERE ts > '2024-01-01T00:00:00.5' WAIT true", None),
    ("UPSERT INTO {c} VALUES {id: 5, vector: {v: [0.0, 1.0]}, ts: 'replaced'} "
     "UPDATE FILTER ts >= '2024-1-1 0:0:0.000001 UTC' WAIT true", None),
    ("UPSERT INTO {c} VALUES {id: 6, vector: {v: [0.0, 1.0]}, ts: 'replaced'} "
     "UPDATE FILTER ts BETWEEN '2024-01-01t00:00:00Z' AND '2024-01-01T00:00:00.5' WAIT true", None),
]


@pytest.mark.parametrize("template, refused_at", WRITES, ids=range(len(WRITES)))
def test_writes_leave_the_same_points(clients, twins, template, refused_at):
    outcomes = {}
    for kind, client in clients.items():
        statement = template.replace("{c}", twins[kind])
        outcomes[kind] = outcome(client, statement)
        if refused_at is not None:
            start = statement.index(refused_at)
            assert outcomes[kind] == ("refused", "ZORV-VALIDATION-GEO", (start, start + len(refused_at))), kind
    if refused_at is None:
        assert outcomes["grpc"] == outcomes["rest"]
        assert all(ok for ok, _, _ in outcomes["rest"])
    assert contents(clients["rest"], twins["grpc"]) == contents(clients["rest"], twins["rest"])


def test_a_closed_polygon_reads_the_same(clients, seeded):
    statement = f"COUNT FROM {seeded} WHERE {polygon(CLOSED_RING, CLOSED_HOLE)}"
    rest, grpc = run_both(clients, statement)
    assert rest == grpc == [(True, "COUNT", {"count": sum(1 for i in range(1, len(STAMPS) + 1) if i % 3)})]


# Every place a filter stands; "{c}" is the collection and "{g}" the polygon condition.
FILTER_PLACES = [
    "COUNT FROM {c} WHERE {g}",
    "SCROLL FROM {c} WHERE n > 1 AND NOT {g} LIMIT 3",
    "FACET tag FROM {c} WHERE {g} LIMIT 3",
    "QUERY [1.0, 0.0] FROM {c} USING v WHERE NESTED('x', {g}) LIMIT 3",
    "QUERY FORMULA score FROM {c} PREFETCH (QUERY [1.0, 0.0] USING v WHERE {g} LIMIT 5) LIMIT 3",
    "QUERY FORMULA CASE WHEN {g} THEN 1.0 ELSE 0.0 END FROM {c} PREFETCH (QUERY [1.0, 0.0] USING v LIMIT 5) LIMIT 3",
    "QUERY {{indices: [1], values: [1.0]}} FROM {c} USING s AS SPARSE PARAMS (idf = WHERE {g}) LIMIT 3",
    "UPSERT INTO {c} VALUES {{id: 1, vector: {{v: [1.0, 0.0]}}}} UPDATE FILTER {g} WAIT true",
    "UPDATE {c} SET PAYLOAD = {{a: 1}} WHERE {g} WAIT true",
    "CLEAR PAYLOAD FROM {c} WHERE {g} WAIT true",
    "BATCH {{ QUERY [1.0, 0.0] FROM {c} USING v LIMIT 1; QUERY [1.0, 0.0] FROM {c} USING v WHERE {g} LIMIT 1 }}",
]


# A refused ring as the exterior, with the advice its message ends on.
BAD_RINGS = {
    "open": (OPEN_RING, "close the ring by repeating the first point at the end"),
    "short": (SHORT_RING, "a ring needs at least 4, its last point repeating its first; give the ring at least 3 "
                          "corners and repeat the first point at the end"),
}


@pytest.mark.parametrize("ring, advice", BAD_RINGS.values(), ids=BAD_RINGS.keys())
@pytest.mark.parametrize("template", FILTER_PLACES, ids=[t.split(" {c}")[0] for t in FILTER_PLACES])
def test_a_bad_ring_is_refused_wherever_a_filter_stands(clients, seeded, template, ring, advice):
    from pyzorv import compile as compile_statement, inject_filter, is_valid

    statement = template.format(c=seeded, g=polygon(ring))
    start = statement.index(ring)
    expected = ("refused", "ZORV-VALIDATION-GEO", (start, start + len(ring)))
    is_batch = statement.startswith("BATCH")
    before = contents(clients["rest"], seeded)
    for client in clients.values():
        assert outcome(client, statement) == expected
        # An injected tenant filter keeps the refusal and its span (a BATCH takes no injection).
        if not is_batch:
            assert outcome(client, inject_filter(statement, "tag", "=", "r1")) == expected
    assert not is_valid(statement)
    if not is_batch:
        with pytest.raises(ZorvError) as raised:
            compile_statement(statement)
        assert (raised.value.code, raised.value.span) == expected[1:]
        assert advice in str(raised.value)
    assert contents(clients["rest"], seeded) == before


@pytest.mark.parametrize("template", [
    "DELETE FROM {c} WHERE {g} WAIT true",
    "BATCH {{ DELETE FROM {c} WHERE n = 1; DELETE FROM {c} WHERE {g} }} WAIT true",
    "DELETE FROM {c} WHERE {g} WAIT true; DELETE FROM {c} WHERE n = 1 WAIT true",
], ids=["delete", "batch", "script"])
def test_a_closed_hole_of_three_points_deletes_nothing(clients, template):
    name = "short_hole_" + uuid.uuid4().hex[:10]
    rest = clients["rest"]
    rows = ", ".join(f"{{id: {i}, vector: {{v: [1.0, 0.5]}}, loc: {{lat: 0.{i}, lon: 0.5}}, n: {i}}}"
                     for i in range(1, 6))
    rest.execute([f"CREATE COLLECTION {name} (v VECTOR(2, DOT))", f"UPSERT INTO {name} VALUES {rows} WAIT true"])
    try:
        statement = template.format(c=name, g=polygon(CLOSED_RING, SHORT_HOLE))
        start = statement.index(SHORT_HOLE)
        for kind, client in clients.items():
            assert outcome(client, statement) == ("refused", "ZORV-VALIDATION-GEO", (start, start + len(SHORT_HOLE)))
            assert rest.execute(f"COUNT FROM {name} WITH (exact = true)").count() == 5, kind
    finally:
        rest.execute(f"DROP COLLECTION {name}")


def test_injected_datetime_bounds_read_the_same(clients, seeded):
    from pyzorv import inject_filter

    statement = inject_filter(f"COUNT FROM {seeded} WHERE n > 2", "ts", ">=", "2024-01-01 00:00:00.5 +01")
    rest, grpc = run_both(clients, statement)
    assert rest == grpc and rest[0][2]["count"] > 0


TWO_STAGES = "QUERY [1.0, 0.0] USING v LIMIT 10, QUERY [0.0, 1.0] USING v LIMIT 10"


@pytest.mark.parametrize("stages, weights", [
    (TWO_STAGES, "[0.7, 0.3]"),
    (TWO_STAGES, "[1e-3, 2.5]"),
    (TWO_STAGES + ", QUERY [1.0, 1.0] USING v LIMIT 5", "[0.1, 0.2, 0.7]"),
])
def test_rrf_weights_fuse_the_same(clients, seeded, stages, weights):
    statement = f"QUERY FUSION RRF FROM {seeded} PREFETCH ({stages}) PARAMS (rrf_weights = {weights}) LIMIT 10"
    rest, grpc = run_both(clients, statement)
    assert isinstance(rest, list), rest
    assert comparable_hits(grpc) == comparable_hits(rest)


def test_an_rrf_weight_beyond_32_bits_is_refused_over_grpc(clients, seeded):
    statement = f"QUERY FUSION RRF FROM {seeded} PREFETCH ({TWO_STAGES}) PARAMS (rrf_weights = [1e39, 1]) LIMIT 10"
    with pytest.raises(ZorvValidationError) as raised:
        clients["grpc"].execute(statement)
    assert raised.value.code == "ZORV-GRPC-RRF-WEIGHT"


@pytest.mark.parametrize("on_error, stored", [("stop", [1, 3]), ("continue", [1, 2, 3])])
def test_a_script_sends_the_statements_before_a_refused_one(clients, on_error, stored):
    # The two upserts wait to share one batch request when the DELETE is refused: they go out first.
    for kind, client in clients.items():
        name = f"script_{kind}_" + uuid.uuid4().hex[:10]
        clients["rest"].execute(f"CREATE COLLECTION {name} (v VECTOR(2, DOT))")
        try:
            script = "; ".join(f"UPSERT INTO {name} VALUES {{id: {i}, vector: [1.0, 0.5]}} WAIT true" for i in (1, 3))
            script += f"; DELETE FROM {name} WHERE {polygon(SHORT_RING)} WAIT true"
            script += f"; UPSERT INTO {name} VALUES {{id: 2, vector: [1.0, 0.5]}} WAIT true"
            if on_error == "stop":
                with pytest.raises(ZorvValidationError) as raised:
                    client.execute(script, on_error=on_error)
                assert raised.value.code == "ZORV-VALIDATION-GEO"
            else:
                report = client.execute(script, on_error=on_error)
                assert [(r["ok"], r["operation"]) for r in report.results] == \
                    [(True, "UPSERT"), (True, "UPSERT"), (False, "PLAN"), (True, "UPSERT")]
            assert sorted(hit.id for hit in clients["rest"].execute(f"SCROLL FROM {name} LIMIT 10").hits()) == stored
        finally:
            clients["rest"].execute(f"DROP COLLECTION {name}")


MISSING_SHARD = [
    "UPSERT INTO {c} VALUES {{id: 1, vector: {{v: [1.0, 0.0]}}}} SHARD 'us' WAIT true",
    "QUERY [1.0, 0.0] FROM {c} USING v SHARD 'us' LIMIT 1",
    "COUNT FROM {c} SHARD 'us'",
    "DELETE FROM {c} WHERE n = 1 SHARD 'us' WAIT true",
]


def test_a_missing_shard_key_has_the_same_code_on_both(clients):
    name = "shards_" + uuid.uuid4().hex[:12]
    rest = clients["rest"]
    rest.execute([f"CREATE COLLECTION {name} (v VECTOR(2, DOT)) WITH PARAMS (sharding_method = 'custom')",
                  f"CREATE SHARD KEY 'eu' ON COLLECTION {name}"])
    try:
        for template in MISSING_SHARD:
            statement = template.format(c=name)
            for kind, client in clients.items():
                with pytest.raises(ZorvBackendError) as raised:
                    client.execute(statement)
                assert raised.value.code == "ZORV-BACKEND-COLLECTION-NOT-FOUND", (kind, statement, str(raised.value))
                assert 'Shard key \\"us\\" not found' in str(raised.value), (kind, statement)
    finally:
        rest.execute(f"DROP COLLECTION {name}")


INDEXES = [
    "kw TYPE keyword WITH (is_tenant = true, on_disk = true, enable_hnsw = false)",
    "kp TYPE keyword WITH (prefix = true, memory = 'cached')",
    "i TYPE integer WITH (lookup = true, range = false, is_principal = true, on_disk = false, enable_hnsw = true)",
    "f TYPE float WITH (is_principal = true, on_disk = true, enable_hnsw = false)",
    "g TYPE geo WITH (on_disk = true, enable_hnsw = false)",
    "b TYPE bool WITH (on_disk = true, enable_hnsw = true)",
    "d TYPE datetime WITH (is_principal = true, on_disk = true, enable_hnsw = false)",
    "u TYPE uuid WITH (is_tenant = true, on_disk = true, enable_hnsw = false)",
    "t1 TYPE text WITH (tokenizer = 'word', lowercase = true, min_token_len = 2, max_token_len = 10, "
    "stopwords = {languages: ['english', 'french'], custom: ['foo']}, phrase_matching = true, stemmer = 'english', "
    "ascii_folding = true, on_disk = true, enable_hnsw = false)",
    "t2 TYPE text WITH (tokenizer = 'prefix', stopwords = 'english', stemmer = 'none', phrase_matching = false)",
    "t3 TYPE text WITH (stopwords = {custom: ['a', 'b']})",
    # Options left unset: REST's null is_principal is as absent as gRPC's.
    "i0 TYPE integer", "f0 TYPE float", "d0 TYPE datetime", "k0 TYPE keyword",
]


def test_show_collection_carries_every_index_setting(clients):
    name = "indexes_" + uuid.uuid4().hex[:12]
    rest = clients["rest"]
    rest.execute(f"CREATE COLLECTION {name} (v VECTOR(2, DOT))")
    try:
        rest.execute([f"CREATE INDEX ON COLLECTION {name} FOR {index} WAIT true" for index in INDEXES])
        over_rest = rest.execute(f"SHOW COLLECTION {name}").collection()
        over_grpc = clients["grpc"].execute(f"SHOW COLLECTION {name}").collection()
        indexes = {index["field"]: index for index in over_rest["schema"]["payload_indexes"]}
        assert indexes["i"]["params"] == {"lookup": True, "range": False, "is_principal": True, "on_disk": False,
                                          "enable_hnsw": True}
        assert [indexes[field]["params"] for field in ("i0", "f0", "d0", "k0")] == [{}] * 4
        assert over_grpc["schema"]["payload_indexes"] == over_rest["schema"]["payload_indexes"]
    finally:
        rest.execute(f"DROP COLLECTION {name}")
