"""Every example in the user guide runs, and docs/errors.md matches the diagnostic catalogue.

The guide is docs/*.md and README.md. Marking of the examples in the Markdown pages (fenced blocks, by
their info string):

    ```zorv                  statement text: must parse (checked offline)
    ```zorv canonical        str() of each statement of the zorv block just before it, one per line
    ```json request          pyzorv.compile() of the (single) statement of the zorv block before it
    ```zorv error CODE       statement text that must fail with that error code, offline
    ```zorv setup NAME...    statements run against the test server before the live blocks of its page;
                             NAME... are the collections the page's live statements use (one per page)
    ```zorv live             statement text run against the test server, in page order after the setup;
                             it is also checked offline like a zorv block
    ```zorv live refused CODE   the same, but the server refuses it: running it fails with CODE
    ```json result           report.results of the zorv live block before it, without the "telemetry"
                             of each result; floats compare to 5 decimal places
    ```python                run; the blocks of one page run in order, in one namespace
    ```python live NAME...   run against the test server; the live blocks of one page share one
                             namespace of their own, and NAME... are collections they use
    ```python live grpc NAME...   the same over gRPC too; skipped when there is no gRPC address

Any other block (```text, plain ```) is left alone.

Live examples run on collections of their own: each NAME gets a suffix unique to the run, written into
the page's live text as a whole word before it runs and taken out of results again, and the
collections are dropped afterwards, so reruns and parallel runs do not collide. In live Python blocks,
"http://localhost:6333" and "http://localhost:6334" stand for the test server's REST and gRPC addresses.
"""

import importlib.util
import json
import re
import uuid
from pathlib import Path

import pytest

import pyzorv

ROOT = Path(__file__).resolve().parents[2]
DOCS = ROOT / "docs"
PAGES = sorted(DOCS.glob("*.md")) + [ROOT / "README.md"]
FENCE = re.compile(r"^```(\S.*)?$")
REST_ADDRESS = "http://localhost:6333"
GRPC_ADDRESS = "http://localhost:6334"


def blocks(page):
    """(info words, body, line number) of every fenced block of a page."""
    lines = page.read_text(encoding="utf-8").split("\n")
    found, i = [], 0
    while i < len(lines):
        match = FENCE.match(lines[i])
        if not match:
            i += 1
            continue
        start = i
        i += 1
        while i < len(lines) and lines[i] != "```":
            i += 1
        assert i < len(lines), f"{page.name}:{start + 1}: unclosed code block"
        found.append(((match.group(1) or "").split(), "\n".join(lines[start + 1:i]), start + 1))
        i += 1
    return found


def is_statement(info):
    """Statement text checked offline: zorv, zorv setup, zorv live, zorv live refused."""
    return info[:1] == ["zorv"] and (len(info) == 1 or info[1] in {"setup", "live"})


def cases():
    """One case per checked block, carrying the zorv text it refers to."""
    out = []
    for page in PAGES:
        statement = None
        for info, body, line in blocks(page):
            where = f"{page.name}:{line}"
            if is_statement(info):
                statement = body
                out.append(pytest.param("parse", body, None, id=where))
            elif info[:2] == ["zorv", "canonical"]:
                out.append(pytest.param("canonical", statement, body, id=where))
            elif info[:2] == ["json", "request"]:
                out.append(pytest.param("request", statement, body, id=where))
            elif info[:2] == ["zorv", "error"]:
                assert len(info) == 3, f"{where}: write ```zorv error CODE"
                out.append(pytest.param("error", body, info[2], id=where))
    return out


@pytest.mark.parametrize("check, text, expected", cases())
def test_statement_example(check, text, expected):
    assert text is not None, "a canonical or request block needs a zorv block before it"
    if check == "parse":
        assert pyzorv.parse(text)
    elif check == "canonical":
        assert "\n".join(str(stmt) for stmt in pyzorv.parse(text)) == expected
        # The canonical text is itself a statement that prints the same.
        assert "\n".join(str(stmt) for stmt in pyzorv.parse(expected)) == expected
    elif check == "request":
        assert pyzorv.compile(text) == json.loads(expected)
    else:
        with pytest.raises(pyzorv.ZorvError) as caught:
            for stmt in pyzorv.parse(text):
                stmt.compile_route()
        assert caught.value.code == expected


class OwnCollections:
    """Collections NAME... of a page's live examples, under names of their own for this run."""

    def __init__(self, url, names):
        self.url, self.names, self.suffix = url, list(names), "_" + uuid.uuid4().hex[:8]
        self.pattern = re.compile(r"\b(%s)\b" % "|".join(map(re.escape, self.names))) if self.names else None

    def __call__(self, text):
        """The text with the collections' own names written in."""
        return self.pattern.sub(lambda match: match.group(1) + self.suffix, text) if self.pattern else text

    def shown(self, value):
        """A result as the guide shows it, with the names the guide uses."""
        return json.loads(json.dumps(value).replace(self.suffix, ""))

    def drop(self):
        with pyzorv.Client(self.url) as client:
            for name in self.names:
                client.execute(f"DROP COLLECTION {name}{self.suffix}")


def rounded(value):
    if isinstance(value, float):
        return round(value, 5)
    if isinstance(value, list):
        return [rounded(item) for item in value]
    if isinstance(value, dict):
        return {key: rounded(item) for key, item in value.items()}
    return value


def run_live(client, text):
    """(results without their telemetry, None) of running a text, or (None, the error it raised)."""
    try:
        report = client.execute(text)
    except pyzorv.ZorvError as error:
        return None, error
    return [{key: item for key, item in result.items() if key != "telemetry"} for result in report.results], None


def run_live_statements(page, url, own):
    results = None
    with pyzorv.Client(url) as client:
        for info, body, line in blocks(page):
            where = f"{page.name}:{line}"
            if info[:2] == ["zorv", "setup"] or info == ["zorv", "live"]:
                results, error = run_live(client, own(body))
                assert error is None, f"{where}: {error}"
            elif info[:3] == ["zorv", "live", "refused"]:
                assert len(info) == 4, f"{where}: write ```zorv live refused CODE"
                results, error = run_live(client, own(body))
                assert error is not None and error.code == info[3], (
                    f"{where}: expected {info[3]}, got {error or results}")
                results = None
            elif info[:2] == ["json", "result"]:
                assert results is not None, f"{where}: a result block follows a zorv live block"
                assert rounded(own.shown(results)) == rounded(json.loads(body)), where


LIVE_STATEMENT_PAGES = [page for page in PAGES if any(info[:2] == ["zorv", "live"] for info, _, _ in blocks(page))]


@pytest.mark.parametrize("page", LIVE_STATEMENT_PAGES, ids=[page.name for page in LIVE_STATEMENT_PAGES])
def test_live_statement_examples_run(page, qdrant_url):
    found = blocks(page)
    setups = [(info, line) for info, _, line in found if info[:2] == ["zorv", "setup"]]
    assert len(setups) == 1, f"{page.name}: one ```zorv setup NAME... block names the page's live collections"
    assert setups[0][1] < min(line for info, _, line in found if info[:2] == ["zorv", "live"]), (
        f"{page.name}: the setup block comes before the live blocks")
    own = OwnCollections(qdrant_url, setups[0][0][2:])
    try:
        run_live_statements(page, qdrant_url, own)
    finally:
        own.drop()


def python_block(info):
    """(kind, collection names) of a block: kind "offline", "live" or "grpc" of a python block, else None."""
    if info[:1] != ["python"]:
        return None, []
    if info[1:2] != ["live"]:
        return "offline", []
    if info[2:3] == ["grpc"]:
        return "grpc", info[3:]
    return "live", info[2:]


def run_python_examples(page, kind, url=None, grpc_url=None):
    examples = [(body, line, python_block(info)[1]) for info, body, line in blocks(page)
                if python_block(info)[0] == kind]
    namespace = {"__name__": f"docs_{page.stem}" + ("" if kind == "offline" else f"_{kind}")}
    own = OwnCollections(url, sorted({name for _, _, names in examples for name in names})) if url else None
    try:
        for body, line, _ in examples:
            if own:
                body = own(body.replace(REST_ADDRESS, url).replace(GRPC_ADDRESS, grpc_url or GRPC_ADDRESS))
            exec(compile(body, f"{page.name}:{line}", "exec"), namespace)  # noqa: S102 - the examples are ours
    finally:
        if own:
            own.drop()


def pages_with(kind):
    return [page for page in PAGES if any(python_block(info)[0] == kind for info, _, _ in blocks(page))]


@pytest.mark.parametrize("page", PAGES, ids=[page.name for page in PAGES])
def test_python_examples_run(page):
    run_python_examples(page, "offline")


@pytest.mark.parametrize("page", pages_with("live"), ids=[page.name for page in pages_with("live")])
def test_live_python_examples_run(page, qdrant_url):
    run_python_examples(page, "live", qdrant_url)


@pytest.mark.parametrize("page", pages_with("grpc"), ids=[page.name for page in pages_with("grpc")])
def test_live_grpc_python_examples_run(page, qdrant_url, qdrant_grpc_url):
    run_python_examples(page, "grpc", qdrant_url, qdrant_grpc_url)


def test_pages_hold_examples():
    names = {page.name for page in PAGES}
    assert {"language.md", "python.md", "errors.md"} <= names
    assert any(info == ["zorv"] for info, _, _ in blocks(DOCS / "language.md"))
    assert any(info == ["json", "result"] for info, _, _ in blocks(DOCS / "language.md"))
    assert any(info[:1] == ["python"] for info, _, _ in blocks(DOCS / "python.md"))


def load_generator():
    spec = importlib.util.spec_from_file_location("gen_errors_doc", ROOT / "scripts" / "gen_errors_doc.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def catalogue_codes():
    text = (ROOT / "src" / "core" / "diagnostics.def").read_text(encoding="utf-8")
    return re.findall(r'^ZORV_DIAG\(\w+,\s*"(ZORV-[A-Z0-9-]+)"', text, re.M)


def test_errors_page_is_what_the_generator_writes():
    generator = load_generator()
    current = (DOCS / "errors.md").read_text(encoding="utf-8")
    assert current == generator.render((ROOT / "src" / "core" / "diagnostics.def").read_text(encoding="utf-8")), (
        "docs/errors.md is stale: run scripts/gen_errors_doc.py"
    )


def test_errors_page_lists_every_code_once():
    listed = re.findall(r"^\| `(ZORV-[A-Z0-9-]+)` \|", (DOCS / "errors.md").read_text(encoding="utf-8"), re.M)
    assert sorted(listed) == sorted(catalogue_codes())
    assert len(listed) == len(set(listed))


def test_notes_name_only_codes_of_the_catalogue():
    notes = load_generator().NOTES
    assert sorted(set(notes) - set(catalogue_codes())) == []


def test_generator_handles_a_code_without_a_note():
    page = load_generator().render('// header\n\n// Group.\nZORV_DIAG(X, "ZORV-PARSE-NEWTHING", Parse)\n')
    assert "| `ZORV-PARSE-NEWTHING` | Parse (`ZorvSyntaxError`) |" in page


def test_every_code_in_the_sources_is_in_the_catalogue():
    # A code written as a string literal outside the catalogue would be missing from errors.md.
    known = set(catalogue_codes())
    stray = set()
    for path in (ROOT / "src").rglob("*"):
        if path.suffix in {".cpp", ".h"}:
            for line in path.read_text(encoding="utf-8").splitlines():
                if not line.lstrip().startswith("//"):
                    stray.update(set(re.findall(r'"(ZORV-[A-Z0-9]+(?:-[A-Z0-9]+)*)"', line)) - known)
    assert sorted(stray) == []
