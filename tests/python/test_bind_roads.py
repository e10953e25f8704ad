"""The two binding roads: values written into the text before it is parsed, and values put into a
parsed `Stmt`. They agree, or differ only where docs/python.md says they do; every bound `Stmt` prints
text that parses back to it and compiles to what it prints."""

import asyncio
import random
import re
import time
import uuid
from pathlib import Path

import numpy as np
import pytest

import pyzorv

ROOT = Path(__file__).resolve().parents[2]


def outcome(run):
    try:
        return ("ok", run())
    except pyzorv.ZorvError as error:
        return ("error", error.code, error.span)
    except ValueError as error:  # a Python value that binds nowhere
        return ("refused", str(error))


def text_road(text, params):
    return outcome(lambda: pyzorv.compile(text, params))


def stmt_road(text, params):
    return outcome(lambda: pyzorv.parse(text)[0].compile_route(params))


def case_twins(value):
    return isinstance(value, dict) and len({k.lower() for k in value}) < len(value)


def assert_round_trip(text, params):
    """A bound Stmt parses back from its text to the same statement and sends what it prints."""
    try:
        bound = pyzorv.parse(text)[0].bind(params)
    except pyzorv.ZorvError:
        return
    printed = str(bound)
    if any(case_twins(v) for v in params.values()) and "VALUES" in text:
        return  # rows keep their keys as written, which a text cannot hold
    (again,) = pyzorv.parse(printed)
    assert again.to_dict() == bound.to_dict(), printed
    assert outcome(lambda: pyzorv.compile(printed)) == outcome(bound.compile_route), printed


LIKED = str(uuid.UUID(int=7))
FORMULA = "QUERY FORMULA $score * 0.8 + popularity * :p FROM products PREFETCH (QUERY [0.5] LIMIT 10) LIMIT 10"


@pytest.mark.parametrize(
    "text, value, code",
    [
        ("QUERY RECOMMEND POSITIVE (:p) FROM m", LIKED, None),
        ("QUERY VECTOR :p FROM p", 5, "ZORV-VALIDATION-VECTOR"),
        ("QUERY VECTOR :p FROM p", "red shoes", "ZORV-VALIDATION-VECTOR"),
        ("SCROLL FROM p ORDER BY price START FROM :p LIMIT 3", ["a", "b"], "ZORV-PARSE-ORDER-START"),
        ("SCROLL FROM p ORDER BY price START FROM :p LIMIT 3", True, "ZORV-PARSE-ORDER-START"),
        ("COUNT FROM p WHERE price < :p", [1, 2], "ZORV-PARSE-FILTER"),
        ("COUNT FROM p WHERE price >= :p", {"a": 1}, "ZORV-PARSE-FILTER"),
        ("COUNT FROM p WHERE price IN (1, :p)", [1, 2], "ZORV-PARSE-LITERAL"),
        ("COUNT FROM p WHERE tag MATCH ANY (:p)", {"a": 1}, "ZORV-PARSE-LITERAL"),
        ("COUNT FROM p WHERE price BETWEEN :p AND 5", [1], "ZORV-PARSE-LITERAL"),
        ("COUNT FROM p WHERE price BETWEEN 1 AND :p", False, "ZORV-PARSE-FILTER"),
        ("COUNT FROM c WHERE a = :p", "a\x00b", "ZORV-BIND-TYPE-MISMATCH"),
        ("COUNT FROM c WHERE a = :p", {"k\x00": 1}, "ZORV-BIND-TYPE-MISMATCH"),
        ("COUNT FROM c WHERE a = :p", {"k": 1, "K": 2}, "ZORV-PARSE-DUPLICATE-KEY"),
        # In a formula a text that reads as a number is that number, on both roads.
        (FORMULA, "5", None),
        (FORMULA, "-5", None),
        (FORMULA, "1e3", None),
        (FORMULA, "0.5", None),
        (FORMULA, "2024-05-01", None),
        (FORMULA, "price", None),
        # No rows: refused at the placeholder, beside written rows too.
        ("UPSERT INTO c VALUES :p", [], "ZORV-PARSE-EXPECTED"),
        ("UPSERT INTO c VALUES {id: 1}, :p", [], "ZORV-PARSE-EXPECTED"),
        # A bad vector among named ones is refused at its placeholder, not at the object.
        ("UPDATE c SET VECTOR = {v: :p} WHERE id = 1", "red", "ZORV-VALIDATION-VECTOR"),
        ("UPDATE c SET VECTOR = {w: [1.0], v: :p} WHERE id = 1", 5, "ZORV-VALIDATION-VECTOR"),
    ],
)
def test_both_roads_read_a_value_alike(text, value, code):
    params = {"p": value}
    span = (text.index(":p"), text.index(":p") + 2)
    by_text, by_stmt = text_road(text, params), stmt_road(text, params)
    if code is None:
        assert by_text[0] == "ok" and by_text == by_stmt
    else:
        assert by_text == by_stmt == ("error", code, span)
    assert_round_trip(text, params)


def test_a_recommend_example_bound_as_a_string_is_a_point_id():
    (stmt,) = pyzorv.parse("QUERY RECOMMEND POSITIVE (:liked) FROM m")
    assert str(stmt.bind({"liked": LIKED})) == f"QUERY RECOMMEND POSITIVE ('{LIKED}') FROM m"


@pytest.mark.parametrize(
    "text, code",
    [
        ("COUNT FROM c WHERE a = : x", "ZORV-PARSE-PARAM"),
        ("COUNT FROM c WHERE a = :-- c\n x", "ZORV-PARSE-PARAM"),
        ("COUNT FROM c WHERE a = {key :x}", "ZORV-PARSE-PARAM"),
        ("COUNT FROM c WHERE a = [1,:x]", None),
        ("QUERY [1] FROM c LIMIT:x", "ZORV-PARSE-EXPECTED"),
        ("QUERY [1] FROM c WHERE a = 'q':x", "ZORV-PARSE-SEPARATOR"),
    ],
)
def test_a_placeholder_is_read_the_same_way_by_both_roads(text, code):
    # Where the text binder sees no ":x" the parser sees none either, and where the binder takes
    # ":x" for a placeholder ("{key :x}") it is no key separator to the parser.
    if code is None:
        assert text_road(text, {"x": 1}) == stmt_road(text, {"x": 1})
        return
    with pytest.raises(pyzorv.ZorvSyntaxError) as info:
        pyzorv.parse(text)
    assert info.value.code == code
    assert text_road(text, {"x": 1})[0] == "error"


# ---------------------------------------------------------------------------------------------
# The sweep: a placeholder in place of each value of the guide's and the corpus's statements, a few values of each
# Python type bound into it both ways.

VALUES = [
    0, 5, -3, 2**63, 0.5, 1e20, True, "red", "2024-01-02T03:04:05Z", LIKED, "a\x00b", "5", "-5", "1e3", "0.5",
    [0.1, 0.2], [1, 2], ["a", "b"], [], {"a": 1}, {"a": 1, "A": 2}, np.array([0.5, 0.25], dtype=np.float32),
]
# Values that would lose part of themselves: refused before either road reads the statement.
LOSSY_VALUES = [np.complex64(1 + 2j), np.complex128(1 + 2j), np.array(1 + 2j)]
COMPLEX_REFUSAL = outcome(lambda: pyzorv.compile("QUERY [1] FROM c LIMIT :p", {"p": 1 + 2j}))
# Forms the guide describes without an example of their own.
FORMS = ["UPDATE products SET VECTOR = {dense: [0.5, 0.5], sparse: {indices: [3], values: [0.5]}} WHERE id = 6"]
VALUE_TOKENS = {"STRING", "INTEGER", "FLOAT", "TRUE", "FALSE"}


def corpus_statements():
    """The statements of the guide's examples and of the query corpus, as printed."""
    texts = []
    for page in sorted((ROOT / "docs").glob("*.md")):
        texts += re.findall(r"^```zorv[^\n]*\n(.*?)^```", page.read_text(), re.S | re.M)
    texts += (ROOT / "tests" / "data" / "query_corpus.zorv").read_text().splitlines()
    texts += FORMS
    statements = set()
    for text in texts:
        try:
            parsed = pyzorv.parse(text)
        except pyzorv.ZorvError:
            continue
        statements |= {str(s) for s in parsed if not str(s).startswith(("DROP", "SHOW"))}
    return sorted(s for s in statements if not has_placeholder(s))


def has_placeholder(text):
    tokens = pyzorv.tokenize(text)
    return any(
        t["kind"] == "QUESTION" or (t["kind"] == "COLON" and n["pos"] == t["end"]) for t, n in zip(tokens, tokens[1:])
    )


def value_spans(text):
    """Each scalar token and each bracketed list or object, as (start, end) byte offsets."""
    tokens = pyzorv.tokenize(text)
    spans, open_at = [], []
    for token in tokens:
        if token["kind"] in VALUE_TOKENS:
            spans.append((token["pos"], token["end"]))
        elif token["kind"] in ("LBRACKET", "LBRACE"):
            open_at.append(token["pos"])
        elif token["kind"] in ("RBRACKET", "RBRACE") and open_at:
            spans.append((open_at.pop(), token["end"]))
    return spans


def templates():
    out = []
    for statement in corpus_statements():
        data = statement.encode()
        for start, end in value_spans(statement):
            text = (data[:start] + b" :p " + data[end:]).decode()
            try:
                pyzorv.parse(text)
            except pyzorv.ZorvError:
                continue  # no placeholder there
            out.append(text)
    return out


def same_refusal(by_text, by_stmt):
    """The same code; the Stmt names its placeholder, which the text road's span may reach past (a
    row the parser reads as a whole is refused at the whole row)."""
    if by_text[0] != "error" or by_stmt[0] != "error" or by_text[1] != by_stmt[1]:
        return False
    (ts, te), stmt_span = by_text[2], by_stmt[2]
    return stmt_span is not None and ts <= stmt_span[0] and stmt_span[1] <= te


def documented_difference(text, by_text, by_stmt, value):
    """The differences docs/python.md lists."""
    if by_text[0] == "error" and by_stmt[0] == "ok":
        # An int as a query input is POINT n; an object or a list of objects at a row placeholder is rows.
        if isinstance(value, int) and by_text[1] == "ZORV-PARSE-QUERY-INPUT":
            return True
        if isinstance(value, (dict, list)) and value != [] and by_text[1] == "ZORV-PARSE-EXPECTED":
            return True
    # Rows keep their keys as written.
    if case_twins(value) and "VALUES" in text and by_text[0] == "error" and by_text[1] == "ZORV-PARSE-DUPLICATE-KEY":
        return True
    if by_text[0] == "ok" and by_stmt[0] == "error":
        # A written true in a formula is a field name; a bound bool is refused.
        if isinstance(value, bool) and "FORMULA" in text:
            return True
        # Written under the key image, text or object, a string makes the whole object an inference input.
        if isinstance(value, str) and re.search(r"\b(image|text|object):\s+(:p|\?)", text):
            return True
    return False


def test_the_roads_agree_on_the_corpus():
    found = templates()
    assert len(found) > 100
    disagreements = []
    for text in found:
        for value in VALUES:
            params = {"p": value}
            by_text, by_stmt = text_road(text, params), stmt_road(text, params)
            agree = by_text == by_stmt or same_refusal(by_text, by_stmt)
            if not agree and not documented_difference(text, by_text, by_stmt, value):
                disagreements.append((text, value, by_text, by_stmt))
            assert_round_trip(text, params)
        for value in LOSSY_VALUES:
            params = {"p": value}
            if not text_road(text, params) == stmt_road(text, params) == COMPLEX_REFUSAL:
                disagreements.append((text, value, text_road(text, params), stmt_road(text, params)))
    assert COMPLEX_REFUSAL[0] == "refused"
    assert disagreements == []


def test_a_recommend_example_bound_as_a_string_finds_points_on_the_server(qdrant_url, vector_collection):
    client = pyzorv.Client(qdrant_url)
    c = vector_collection
    client.execute(
        f"UPSERT INTO {c} VALUES {{id: '{LIKED}', vector: {{v: [1.0, 0.0]}}}}, {{id: 2, vector: {{v: [0.9, 0.1]}}}},"
        f" {{id: 3, vector: {{v: [-1.0, 0.0]}}}} WAIT true"
    )
    text = f"QUERY RECOMMEND POSITIVE (:liked) FROM {c} USING v LIMIT 1"
    params = {"liked": LIKED}
    for query in (text, pyzorv.parse(text)[0]):
        assert [hit.id for hit in client.execute(query, params=params).hits()] == [2]


def test_an_empty_list_of_rows_is_refused_before_anything_is_sent(qdrant_url, vector_collection):
    client = pyzorv.Client(qdrant_url)
    text = f"UPSERT INTO {vector_collection} VALUES :rows WAIT true"
    holder = (text.index(":rows"), text.index(":rows") + 5)

    async def in_a_loop(query):
        return await asyncio.wait_for(client.execute_async(query, params={"rows": []}), 30)

    for query in (text, pyzorv.parse(text)[0]):
        runs = [
            lambda: client.execute(query, params={"rows": []}),
            lambda: client.explain_analyze(query, params={"rows": []}),
            lambda: asyncio.run(in_a_loop(query)),
        ]
        for run in runs:
            with pytest.raises(pyzorv.ZorvError) as refused:
                run()
            assert (refused.value.code, refused.value.span) == ("ZORV-PARSE-EXPECTED", holder)
    # Had the empty upsert been sent, the server would have refused it ("Empty update request").
    assert client.execute(f"COUNT FROM {vector_collection}").count() == 0
    assert client.upsert_many(vector_collection, []).results == []


@pytest.mark.parametrize(
    "text",
    [
        "ALTER COLLECTION c WITH METADATA ()",
        "ALTER COLLECTION c WITH STRICT_MODE ()",
        "CREATE COLLECTION c WITH HNSW ()",
    ],
)
def test_a_clause_written_empty_is_printed_and_parses_back(text):
    (stmt,) = pyzorv.parse(text)
    assert str(stmt) == text
    assert_round_trip(text, {})


def test_rows_through_upsert_many_keep_their_keys_as_written(qdrant_url, vector_collection):
    # The case-blind key check of bound objects is the parser's, not the rows': they never pass it.
    client = pyzorv.Client(qdrant_url)
    payload = {"Color": "red", "color": "blue", "ID": "x", "Vector": 3}
    client.upsert_many(vector_collection, [{"id": 1, "vector": {"v": [1.0, 0.0]}, **payload}])
    hits = []
    for _ in range(100):  # upsert_many does not wait for the server to apply the rows
        hits = client.execute(f"SCROLL FROM {vector_collection} LIMIT 1").hits()
        if hits:
            break
        time.sleep(0.05)
    assert [hit.payload for hit in hits] == [payload]


# ---------------------------------------------------------------------------------------------
# The generated sweep: one or two placeholders per corpus statement, named or positional, good and bad
# values, now and then the wrong kind of container or a placeholder written right against its
# neighbour. Where both roads refuse, they refuse with the same code at the same span; a value that
# would run into its neighbour is refused at its placeholder with the code the Stmt road gives.

SWEEP_SEED = 20261212
SWEEP_SIZE = 12000
SWEEP_VALUES = VALUES + [-1, -0.5, "", None, [[0.1, 0.2]], {"id": 1}, {"a": {"b": 1}}]
GLUE_VALUES = [0, 5, -3, 0.5, 1e20, True, "red", [0.1, 0.2], {"a": 1}]
GLUE_BEFORE = {"named": [".", "-"], "positional": ["1", "a", "'x'", ".", "-", "r", ":"]}
GLUE_AFTER = {"named": [".5", "'x'", "$x"], "positional": [".1", "'x'", "1", "e3", "x", "$x"]}


def parses(text):
    try:
        pyzorv.parse(text)
    except pyzorv.ZorvError:
        return False
    return True


def place(statement, spans, style):
    """The statement with a placeholder in place of each of `spans`, and where each placeholder stands."""
    data, out, holders = statement.encode(), b"", []
    last = 0
    for k, (start, end) in enumerate(spans):
        mark = f":p{k}".encode() if style == "named" else b"?"
        out += data[last:start] + b" "
        holders.append((len(out), len(out) + len(mark)))
        out += mark + b" "
        last = end
    return (out + data[last:]).decode(), holders


def glue(text, holder, before, after):
    """`text` with `before` and `after` written right against its one placeholder."""
    start, end = holder
    new_text = text[: start - 1] + before + text[start:end] + after + text[end + 1 :]
    shift = len(before) - 1
    return new_text, (start + shift, end + shift)


def sweep_cases(size=SWEEP_SIZE, seed=SWEEP_SEED):
    rng = random.Random(seed)
    sources = [(s, value_spans(s)) for s in corpus_statements()]
    sources = [(s, spans) for s, spans in sources if spans]
    cases = []
    while len(cases) < size:
        statement, spans = rng.choice(sources)
        count = 1 if rng.random() < 0.6 or len(spans) < 2 else 2
        chosen = sorted(rng.sample(spans, count))
        if any(a[1] > b[0] for a, b in zip(chosen, chosen[1:])):
            continue  # nested: a list and an item of it
        style = rng.choice(["named", "positional"])
        text, holders = place(statement, chosen, style)
        singles = [place(statement, [span], "named")[0] for span in chosen]
        if not parses(text):
            continue  # no placeholder there
        glued = count == 1 and rng.random() < 0.25
        if glued:
            before = rng.choice(GLUE_BEFORE[style] + [" "])
            after = rng.choice(GLUE_AFTER[style] + [" "]) if before != " " else rng.choice(GLUE_AFTER[style])
            text, holder = glue(text, holders[0], before, after)
            holders = [holder]
        # Glued, a value that is looked up and written: what the neighbour does to it is the question.
        # (A list of one list would be a container per statement for "?": parsed first, not written in.)
        glue_values = GLUE_VALUES if style == "named" else [v for v in GLUE_VALUES if not isinstance(v, (list, dict))]
        values = [rng.choice(glue_values if glued else SWEEP_VALUES) for _ in holders]
        wrong_kind = not glued and rng.random() < 0.1
        if (style == "named") != wrong_kind:
            params = {f"p{k}": v for k, v in enumerate(values)}
        else:
            params = values
        cases.append((text, params, holders, glued, singles if count > 1 else []))
    return cases


def documented_alone(singles, values):
    """Whether one of several values, bound alone, is a difference docs/python.md lists: the road that
    takes it then reports another value."""
    for text, value in zip(singles, values):
        alone = {"p0": value}
        if documented_difference(text, text_road(text, alone), stmt_road(text, alone), value):
            return True
    return False


def sweep_disagreement(text, params, holders, glued, singles):
    """Why the roads disagree on one case (a short kind for grouping), or None."""
    by_text, by_stmt = text_road(text, params), stmt_road(text, params)
    values = list(params.values()) if isinstance(params, dict) else list(params)
    if by_text == by_stmt or (by_text[0] == by_stmt[0] == "error" and by_text[1] == by_stmt[1] and glued and by_text[2] in holders):
        return None
    if documented_difference(text, by_text, by_stmt, values[0] if len(values) == 1 else None):
        return None
    if documented_alone(singles, values):
        return None
    if by_text[0] == "error" and by_stmt[0] == "error":
        return ("code", by_text[1], by_stmt[1]) if by_text[1] != by_stmt[1] else ("span", by_text[1])
    if by_text[0] == "error" and glued and by_text[2] in holders and by_text[1] == glued_refusal_code(text):
        return None  # the Stmt reads a placeholder against a word; its value would run into it
    return ("outcome", by_text[0], by_text[1] if by_text[0] == "error" else "", by_stmt[0])


def glued_refusal_code(text):
    try:
        pyzorv.parse(text)
    except pyzorv.ZorvError as error:
        return error.code
    return "ZORV-PARSE-PARAM"


def test_the_roads_refuse_alike_on_generated_inputs():
    disagreements = []
    for case in sweep_cases():
        why = sweep_disagreement(*case)
        if why is not None:
            disagreements.append((why, case))
    assert disagreements == []


@pytest.mark.parametrize(
    "text, params, code",
    [
        ("COUNT FROM c WHERE a = :p.5", {"p": 7}, "ZORV-LEX-CHAR"),
        ("QUERY [?.1] FROM c", [5], "ZORV-LEX-CHAR"),
        ("QUERY [0.5] FROM c LIMIT 1?", [0], "ZORV-PARSE-SEPARATOR"),
        ("COUNT FROM c WHERE a = :p'x'", {"p": "v"}, "ZORV-PARSE-SEPARATOR"),
        ("COUNT FROM c WHERE a IN (??)", [5, 6], "ZORV-PARSE-EXPECTED"),
        ("COUNT FROM c WHERE a = -:p", {"p": 5}, "ZORV-PARSE-VALUE"),
        ("COUNT FROM c WHERE a = :?", [True], "ZORV-PARSE-PARAM"),
        ("COUNT FROM c WHERE a = 'x'?", ["v"], "ZORV-PARSE-SEPARATOR"),
    ],
)
def test_a_value_never_merges_with_its_neighbours(text, params, code):
    with pytest.raises(pyzorv.ZorvSyntaxError) as parsed:
        pyzorv.parse(text)
    assert parsed.value.code == code
    holder = re.search(r":p|\?", text).span()
    for run in (lambda: pyzorv.bind(text, params), lambda: pyzorv.compile(text, params)):
        with pytest.raises(pyzorv.ZorvSyntaxError) as refused:
            run()
        assert (refused.value.code, refused.value.span) == (code, holder)
        assert "would run into the text beside it" in str(refused.value)


@pytest.mark.parametrize(
    "text, params",
    [
        ("QUERY [0.5] FROM c LIMIT ?OFFSET 2", [5]),  # "5OFFSET" reads as 5 and OFFSET
        ("QUERY ?FROM c LIMIT ?", [[0.5, 0.25], 1]),
        ("COUNT FROM c WHERE a = :p AND b = 1", {"p": -5}),
        # After an operand the minus is an operator, apart from the value: "$score - 5".
        ("QUERY FORMULA $score -:w FROM c PREFETCH (QUERY [1.0] LIMIT 5)", {"w": 5}),
        ("QUERY FORMULA $score -:w FROM c PREFETCH (QUERY [1.0] LIMIT 5)", {"w": -5}),
    ],
)
def test_a_value_beside_a_byte_it_cannot_join_is_written_in(text, params):
    pyzorv.bind(text, params)
    assert text_road(text, params) == stmt_road(text, params)
    assert text_road(text, params)[0] == "ok"


def test_a_placeholder_against_a_word_is_refused_as_text_but_read_by_a_stmt():
    text = "QUERY [0.5] FROM c LIMIT?"
    assert pyzorv.parse(text)[0].compile_route([5])["payload"]["limit"] == 5
    with pytest.raises(pyzorv.ZorvSyntaxError) as refused:
        pyzorv.compile(text, [5])  # LIMIT5 would be one word
    assert (refused.value.code, refused.value.span) == ("ZORV-PARSE-PARAM", (24, 25))


@pytest.mark.parametrize("params", [{"name": 1}, [1]])
def test_no_value_is_written_into_an_object_key_colon(params):
    text = "COUNT FROM c WHERE a = {key :name}"
    expected = ("error", "ZORV-PARSE-PARAM", (28, 33))
    assert text_road(text, params) == stmt_road(text, params) == expected
    with pytest.raises(pyzorv.ZorvSyntaxError) as refused:
        pyzorv.bind(text, params)
    assert (refused.value.code, refused.value.span) == expected[1:]


@pytest.mark.parametrize(
    "text, params, span, calls",
    [
        ("COUNT FROM c WHERE a = ? AND b = :q", {"q": 1}, (23, 24), "pyzorv.bind(text, [...])"),
        ("COUNT FROM c WHERE a = :p AND b = ?", [1, 2], (23, 25), "pyzorv.bind(text, {...})"),
    ],
)
def test_the_wrong_container_is_refused_alike_and_names_pyzorvs_calls(text, params, span, calls):
    assert text_road(text, params) == stmt_road(text, params) == ("error", "ZORV-BIND-MIXED-STYLE", span)
    with pytest.raises(pyzorv.ZorvValidationError) as refused:
        pyzorv.parse(text)[0].bind(params)
    message = str(refused.value)
    assert calls in message and "client.execute(query, params=" in message
    assert "bind_positional" not in message and "execute_with" not in message and "bind_named" not in message


@pytest.mark.parametrize(
    "text, params, code, at",
    [
        # A value inside a row is refused at its placeholder, not at the row.
        ("UPSERT INTO c VALUES {id: :p, vector: [1.0]}", {"p": -1}, "ZORV-VALIDATION-POINT-ID", ":p"),
        ("UPSERT INTO c VALUES {id: 1, vector: :p}", {"p": "x"}, "ZORV-VALIDATION-VECTOR", ":p"),
        ("UPSERT INTO c VALUES {id: 1, vector: {dense: [1.0], sparse: :p}}", {"p": "x"}, "ZORV-VALIDATION-VECTOR", ":p"),
        # An UPDATE VECTOR row's id is the point it names, as after WHERE id =.
        ("UPDATE c SET VECTOR VALUES {id: :p, vector: [1.0]}, {id: 2, vector: [1.0]}", {"p": 0.5},
         "ZORV-PARSE-POINT-ID", ":p"),
        ("CREATE COLLECTION c WITH PARAMS (shard_keys = ['a', :p])", {"p": -1}, "ZORV-VALIDATION-CONFIG", ":p"),
        # Of several bad values, the first in the text.
        ("QUERY RECOMMEND POSITIVE (:p, :q) FROM c USING v", {"p": {"id": 1}, "q": None}, "ZORV-BIND-NULL-PARAM", ":q"),
        ("UPDATE c SET VECTOR dense = ? WHERE id = ?", [-0.5, [[0.1]]], "ZORV-VALIDATION-VECTOR", "?"),
        ("COUNT FROM c WHERE a < :p AND b = :q", {"p": [1], "q": "a\x00b"}, "ZORV-BIND-TYPE-MISMATCH", ":q"),
        ("DELETE FROM c WHERE id IN (:p, :q)", {"p": -1, "q": [[0.1]]}, "ZORV-PARSE-LITERAL", ":q"),
        # An entry's keys are read before it is asked to be a scalar.
        ("DELETE FROM c WHERE id IN (:p, :q)", {"p": -1, "q": {"a": 1, "A": 2}}, "ZORV-PARSE-DUPLICATE-KEY", ":q"),
        # BETWEEN reads both bounds before it checks the type of either.
        ("COUNT FROM c WHERE a BETWEEN :p AND :q", {"p": True, "q": {"a": 1, "A": 2}}, "ZORV-PARSE-DUPLICATE-KEY",
         ":q"),
        ("COUNT FROM c WHERE a BETWEEN :p AND :q", {"p": True, "q": [1]}, "ZORV-PARSE-LITERAL", ":q"),
        ("COUNT FROM c WHERE a BETWEEN :p AND :q", {"p": True, "q": False}, "ZORV-PARSE-FILTER", ":p"),
        ("COUNT FROM c WHERE a = ? AND b = :q", [None], "ZORV-BIND-NULL-PARAM", "?"),
    ],
)
def test_bad_values_are_refused_alike(text, params, code, at):
    by_text, by_stmt = text_road(text, params), stmt_road(text, params)
    assert by_text[:2] == by_stmt[:2] == ("error", code)
    start = text.index(at)
    assert by_text[2] == by_stmt[2] == (start, start + len(at))
