import inspect
import subprocess
import sys

import pytest

import pyzorv
from pyzorv import pyzorv as native


def test_version_and_all_hold_what_has_been_added_in_order():
    assert pyzorv.__version__ == "0.5.0"
    assert native.__all__[-1] == "__version__"
    assert "tokenize" in native.__all__
    assert all(hasattr(native, name) for name in native.__all__)


def test_functions_carry_text_signatures_and_the_module_name():
    assert native.tokenize.__text_signature__ == "(input)"
    assert str(inspect.signature(pyzorv.tokenize)) == "(input)"
    assert pyzorv.tokenize.__module__ == native.__name__


def test_import_starts_no_thread():
    code = (
        "import threading, os\n"
        "before = len(os.listdir('/proc/self/task'))\n"
        "import pyzorv\n"
        "assert len(os.listdir('/proc/self/task')) == before\n"
    )
    subprocess.run([sys.executable, "-c", code], check=True)


def test_a_second_module_object_shares_the_class_objects():
    import importlib.machinery
    import importlib.util

    spec = importlib.util.find_spec("pyzorv.pyzorv")
    other = importlib.util.module_from_spec(
        importlib.machinery.ModuleSpec("pyzorv.pyzorv", spec.loader, origin=spec.origin))
    spec.loader.exec_module(other)
    assert other is not native
    assert other.Stmt is native.Stmt
    assert other.tokenize is not native.tokenize
    assert other.__all__ == native.__all__


class Opening(str):
    """A doc string given by its opening paragraph only; the rest is free prose."""


EXECUTE_ARGS = '($self, query, *, params=None, on_error="stop")'

# (dotted name under pyzorv, text signature, doc string); None means the object has none.
DOCS = [
    ("bind", "(query, params=None, *, truncate_vectors=False)",
     "Substitute `:name` (dict) or `?` (list) placeholders into a query string or Stmt.\n\n"
     "When `truncate_vectors=True`, long vector literals (e.g. 384 dims) are rendered\n"
     "in a compact human-readable format `[0.12, 0.34, ... (384 dims)]` suitable for logging."),
    ("explain", "(query)", "Explain a query string or Stmt (returns `{ok, query, plan|error}`)."),
    ("parse", "(input)",
     "Parse a ZORV source into a list of Stmt objects.\nAccepts single statements and semicolon-delimited scripts."),
    ("parse_json", "(input)",
     "Parse a ZORV source and return the canonical AST as a JSON string without\n"
     "creating Python objects for every node (parity with `zorav.parseJson`)."),
    ("is_valid", "(input)",
     "Full frontend validity gate: parse + plan \u2014 the same contract as execution\n"
     "and the language conformance suite. Empty and whitespace-only scripts are\n"
     "invalid: `execute` rejects them with `ZORV-VALIDATION-EMPTY-SCRIPT`."),
    ("inject_filter", "(query, field, op, value)",
     "Inject a WHERE filter into a query string or Stmt; returns the new Stmt."),
    ("tokenize", "(input)", "Tokenize a query into `{ kind, text, pos, end, len }` dicts."),
    ("compile", "(input, params=None)",
     "Compile a ZORV query to its transport route (non-executing), optionally\n"
     "binding `params` first (parity with `Client.compile`)."),
    ("Client", '(url="http://localhost:6333", api_key=None, use_grpc=False, embedder=None, route_affinity=None)',
     None),
    ("Client.route_affinity", None,
     "Read affinity key pinning reads to a stable replica\n"
     "(`X-Qdrant-Route-Affinity` header / gRPC metadata, Qdrant 1.19+).\n"
     "Set at construction via `Client(..., route_affinity=...)`."),
    ("Client.close", "($self)", "Close the client and release underlying connections."),
    ("Client.is_closed", None, "Whether `close()` has been called on this client."),
    ("Client.__enter__", "($self)", None),
    ("Client.__exit__", "($self, _ty, _value, _traceback)", None),
    ("Client.execute", EXECUTE_ARGS,
     Opening("Execute a ZORV query string, a pre-parsed Stmt, or a list of either.")),
    ("Client.execute_async", EXECUTE_ARGS, Opening("Async variant \u2014 accepts the same input types as `execute`.")),
    ("Client.explain", "($self, query)", None),
    ("Client.explain_analyze", EXECUTE_ARGS,
     "Analyze a single ZORV query string or pre-parsed Stmt: static plan\n"
     "plus measured execution (per-phase client timings, server time, and\n"
     "hardware/inference usage). Returns a plain dict (no `ExecutionReport`\n"
     "wrapper \u2014 the shape differs). Batch inputs fail closed."),
    # Names no other package, unlike the module function's doc.
    ("Client.compile", "($self, query, params=None)",
     "Compile a ZORV query to its transport route without executing.\n"
     "Optionally accepts `params` to bind before compiling."),
    ("Client.upsert_many", '($self, collection, rows, *, batch_size=100, on_error="stop")',
     "Bulk ingest: `rows` is a list of point dicts\n"
     "(`{id, vector, \u2026payload}`) spliced through the `:rows` point-splice\n"
     "path in `batch_size` chunks (default 100). Row values convert exactly\n"
     "like `bind` params \u2014 nested dicts, lists, and 1-D float buffers\n"
     "(numpy, `array.array`, memoryviews) all compose."),
    ("Stmt", None, "A parsed ZORV statement handle (mirrors `zorav`'s `Stmt` and `zorv-wasm`'s)."),
    ("Stmt.bound", None,
     "Whether parameters have already been bound into this statement.\n"
     "Binding again \u2014 or passing params to `execute` / `compile_route` \u2014\n"
     "would be silently ignored, so both raise `ZORV-BIND-ALREADY-BOUND`.\n"
     "Read-only (mirrors `zorav` / `zorv-wasm` `Stmt.bound`)."),
    ("Stmt.bind", "($self, params=None)", "Bind parameters into this statement and return a new bound Stmt."),
    ("Stmt.inject_filter", "($self, field, op, value)", None),
    ("Stmt.shard_key", None,
     "ZORV `SHARD '\u2026'` routing key on this statement (request-level; not a filter).\n"
     "Prefer writing `SHARD 'tenant'` in ZORV; use the setter only when the host\n"
     "resolves the key after parse. Empty / None clears. Recurses into CTEs.\n\n"
     "Reads back `str` for keyword keys, `int` for numeric keys, `None` when\n"
     "unset (placeholders also read as `None` \u2014 bind first)."),
    ("Stmt.to_json", "($self)", None),
    ("Stmt.to_dict", "($self)", None),
    ("Stmt.compile_route", "($self, params=None)",
     "Compile this Stmt directly to its transport route without re-parsing.\n"
     "Optionally accepts `params` to bind before compiling."),
    ("Stmt.explain", "($self)", None),
    ("HttpEmbedder",
     "(endpoint, model, dimension, api_key=None, multi_endpoint=None, multi_api_key=None, multi_model=None, "
     "multi_dimension=None, image_endpoint=None, image_api_key=None, image_model=None, image_dimension=None, "
     "rerank_endpoint=None, rerank_api_key=None, rerank_model=None, bm25_k1=None, bm25_b=None, bm25_avg_len=None, "
     "bm25_language=None, bm25_tokenizer=None, bm25_lowercase=None, bm25_ascii_folding=None, bm25_stopwords=None, "
     "bm25_stemmer=None, bm25_min_token_len=None, bm25_max_token_len=None, bm25_stopwords_languages=None)",
     "Remote (HTTP) embedder configuration as a Python class.\n\n"
     "Sparse document encoding is always local (the HTTP endpoint only serves\n"
     "dense/multi/image/rerank), so the BM25 knobs ride the same constructor."),
] + [(f"HttpEmbedder.{name}", None, doc) for name, doc in [
    ("endpoint", "Dense embedding endpoint URL (required, non-empty)."),
    ("model", "Dense model name (required, non-empty)."),
    ("dimension", "Expected dense dimension (must be positive)."),
    ("api_key", "Bearer token for `endpoint` (empty = unauthenticated)."),
    ("multi_endpoint", "ColBERT/multi endpoint; falls back to `endpoint` when unset."),
    ("multi_api_key", "Bearer token for `multi_endpoint`."),
    ("multi_model", "Multi model name; falls back to `model` when unset."),
    ("multi_dimension", "Expected per-token dimension (`0` skips checks)."),
    ("image_endpoint", "Image/CLIP endpoint; falls back to `endpoint` when unset."),
    ("image_api_key", "Bearer token for `image_endpoint`."),
    ("image_model", "Image model name; falls back to `model` when unset."),
    ("image_dimension", "Expected image dimension (`0` falls back to the dense dimension)."),
    ("rerank_endpoint", "Cross-encoder rerank endpoint."),
    ("rerank_api_key", "Bearer token for the rerank endpoint."),
    ("rerank_model", "Cross-encoder rerank model name."),
    ("bm25_k1", "Client-side BM25 `k1` (document encoding)."),
    ("bm25_b", "Client-side BM25 `b` (length normalization)."),
    ("bm25_avg_len", "Client-side BM25 expected average document length."),
    ("bm25_language", "BM25 text-processing language."),
    ("bm25_tokenizer", "BM25 tokenizer."),
    ("bm25_lowercase", "Lowercase before matching."),
    ("bm25_ascii_folding", "Lucene ASCII-folding before lowercasing."),
    ("bm25_stopwords", "Custom stopwords replacing the language default."),
    ("bm25_stemmer", "Stemmer override."),
    ("bm25_min_token_len", "Minimum token length in chars."),
    ("bm25_max_token_len", "Maximum token length in chars."),
    ("bm25_stopwords_languages", "Additional language stopword lists merged with `bm25_stopwords`."),
]]


@pytest.mark.parametrize("name, signature, doc", DOCS, ids=[row[0] for row in DOCS])
def test_text_signatures_and_doc_strings(name, signature, doc):
    obj = pyzorv
    for part in name.split("."):
        obj = getattr(obj, part)
    assert getattr(obj, "__text_signature__", None) == signature
    actual = obj.__doc__ or None  # an empty doc string is no doc string
    if isinstance(doc, Opening):
        assert actual.split("\n\n")[0] == doc
    else:
        assert actual == doc
