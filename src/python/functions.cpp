/*
 * Module-level functions bind, explain, parse, parse_json, is_valid, inject_filter, tokenize and
 * compile. Each wrapper checks its arguments with `extract_args` and `str_arg`, then hands off to
 * a helper. The table at the end wraps every wrapper with `guarded_method`. `tokenize_source` and
 * `compile_query` sit outside the anonymous namespace, so other files can call them. Token dicts
 * share key strings and kind-name strings created once per process.
 */
#include "python/functions.h"

#include <array>
#include <vector>

#include "core/fmt/statement.h"
#include "core/lexer.h"
#include "core/params/ast.h"
#include "core/params/render.h"
#include "core/params/text.h"
#include "core/parser/parser.h"
#include "plan/planner.h"
#include "python/args.h"
#include "python/compile.h"
#include "python/entry_guard.h"
#include "python/errors.h"
#include "python/explain.h"
#include "python/inject.h"
#include "python/params.h"
#include "python/statement_json.h"
#include "python/stmt.h"

namespace zorv::python {
namespace {

// Interned dict keys and kind names, made once per process.
struct TokenDictKeys {
    PyObject* kind;
    PyObject* text;
    PyObject* pos;
    PyObject* end;
    PyObject* len;
    // Holds one entry per TokenKind from 0 through Eof, indexed by the kind's value, so Eof must
    // stay the last, highest enumerator.
    std::array<PyObject*, static_cast<std::size_t>(core::TokenKind::Eof) + 1> kind_names{};
};

const TokenDictKeys* token_dict_keys() {
    // Built on the first call through static local initialisation and never freed.
    static TokenDictKeys* keys = [] {
        auto* k = new TokenDictKeys{PyUnicode_InternFromString("kind"), PyUnicode_InternFromString("text"),
                                    PyUnicode_InternFromString("pos"), PyUnicode_InternFromString("end"),
                                    PyUnicode_InternFromString("len")};
        for (std::size_t i = 0; i < k->kind_names.size(); ++i) {
            std::string_view name = core::token_kind_name(static_cast<core::TokenKind>(i));
            k->kind_names[i] = PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
        }
        return k;
    }();
    return keys;
}

// `pos` and `end` are span offsets. `len` is their difference, clamped to 0 when `end` precedes
// `pos`: a span 4..9 gives len 5.
PyRef token_dict(const TokenDictKeys& keys, const core::Token& tok) {
    PyRef dict = PyRef::steal(PyDict_New());
    if (!dict) return dict;
    const std::uint64_t pos = tok.span.start;
    const std::uint64_t end = tok.span.end;
    PyRef text = py_str(tok.text);
    PyRef pos_obj = PyRef::steal(PyLong_FromUnsignedLongLong(pos));
    PyRef end_obj = PyRef::steal(PyLong_FromUnsignedLongLong(end));
    PyRef len_obj = PyRef::steal(PyLong_FromUnsignedLongLong(end >= pos ? end - pos : 0));
    if (!text || !pos_obj || !end_obj || !len_obj) return {};
    PyObject* d = dict.get();
    // Every token dict shares the interned keys and the per-kind name objects instead of making
    // new strings.
    if (PyDict_SetItem(d, keys.kind, keys.kind_names[static_cast<std::size_t>(tok.kind)]) < 0 ||
        PyDict_SetItem(d, keys.text, text.get()) < 0 || PyDict_SetItem(d, keys.pos, pos_obj.get()) < 0 ||
        PyDict_SetItem(d, keys.end, end_obj.get()) < 0 || PyDict_SetItem(d, keys.len, len_obj.get()) < 0) {
        return {};
    }
    return dict;
}

// Display text of a bound statement keeps two numbers of each long vector.
constexpr std::size_t kDisplayVectorKeep = 2;

// Binding happens on a copy, so the caller's Stmt stays unchanged. A Stmt already bound refuses
// new params with a validation error. The new Stmt is marked bound when params were given or the
// source was bound. With `truncate_vectors`, the result is display text instead of a Stmt.
PyObject* bind_stmt(StmtObject* stmt, PyObject* params, bool truncate_vectors) {
    StmtBorrow borrow = StmtBorrow::shared(stmt);
    if (!borrow.ok()) return borrow.raise();
    if (has_params(params) && stmt->bound) return raise_zorv_error(already_bound_error(), kValidationErrorClass);
    core::Statement copy = stmt->statement;
    if (!bind_params_into_stmt(copy, params)) return nullptr;
    if (truncate_vectors) {
        return py_str(core::truncate_vector_literals(core::format_statement(copy), kDisplayVectorKeep)).release();
    }
    return create_stmt_object(std::move(copy), has_params(params) || stmt->bound);
}

PyObject* bind_query(PyObject* query, PyObject* params, bool truncate_vectors) {
    if (StmtObject* stmt = downcast_stmt(query)) return bind_stmt(stmt, params, truncate_vectors);
    if (PyUnicode_Check(query)) {
        // Without params, the same string object is returned, with a new reference.
        if (!has_params(params)) return Py_NewRef(query);
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(query, &size);
        if (text == nullptr) return nullptr;
        return bind_params_into_text(std::string_view(text, static_cast<std::size_t>(size)), params, truncate_vectors);
    }
    PyErr_SetString(PyExc_TypeError, "query must be a str or Stmt");
    return nullptr;
}

PyObject* py_bind(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr std::array<ArgSpec, 3> specs{
        {{"query", true, false}, {"params", false, false}, {"truncate_vectors", false, true}}};
    std::array<PyObject*, 3> out{};
    if (!extract_args("bind", specs, args, nargs, kwnames, out)) return nullptr;
    bool truncate_vectors = false;
    // Only a real bool is accepted; 1 and 0 are rejected.
    if (out[2] != nullptr) {
        if (!PyBool_Check(out[2])) {
            PyErr_Format(PyExc_TypeError, "bind() argument 'truncate_vectors' must be bool, not %.200s",
                         Py_TYPE(out[2])->tp_name);
            return nullptr;
        }
        // Comparing by identity is enough here, because True and False are singletons.
        truncate_vectors = out[2] == Py_True;
    }
    return bind_query(out[0], out[1], truncate_vectors);
}

PyObject* py_explain(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr std::array<ArgSpec, 1> specs{{{"query", true, false}}};
    std::array<PyObject*, 1> out{};
    if (!extract_args("explain", specs, args, nargs, kwnames, out)) return nullptr;
    return explain_query(out[0]);
}

PyObject* py_inject_filter(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr std::array<ArgSpec, 4> specs{
        {{"query", true, false}, {"field", true, false}, {"op", true, false}, {"value", true, false}}};
    std::array<PyObject*, 4> out{};
    if (!extract_args("inject_filter", specs, args, nargs, kwnames, out)) return nullptr;
    // `field` and `op` must be str; `value` passes on as any object.
    auto field = str_arg("inject_filter", "field", out[1]);
    if (!field) return nullptr;
    auto op = str_arg("inject_filter", "op", out[2]);
    if (!op) return nullptr;
    return inject_filter_query(out[0], *field, *op, out[3]);
}

PyObject* py_parse(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr std::array<ArgSpec, 1> specs{{{"input", true, false}}};
    std::array<PyObject*, 1> out{};
    if (!extract_args("parse", specs, args, nargs, kwnames, out)) return nullptr;
    auto text = str_arg("parse", "input", out[0]);
    if (!text) return nullptr;
    return parse_source(*text);
}

PyObject* py_parse_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr std::array<ArgSpec, 1> specs{{{"input", true, false}}};
    std::array<PyObject*, 1> out{};
    if (!extract_args("parse_json", specs, args, nargs, kwnames, out)) return nullptr;
    auto text = str_arg("parse_json", "input", out[0]);
    if (!text) return nullptr;
    return parse_json_text(*text);
}

// Unicode White_Space, the set str.strip() removes.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// True when the UTF-8 text holds nothing but white space (an undecodable byte counts as text).
bool is_blank(std::string_view text) {
    // Decodes by lead byte only; continuation bytes are not checked. A stray continuation byte
    // (0x80–0xBF) or a truncated sequence makes the text non-blank. Empty text counts as blank.
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || i + length > text.size()) return false;
        // The mask keeps the lead byte's payload bits: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4.
        // For `C2 A0`: 0x02, then (0x02 << 6) | 0x20 = 0xA0, a space, so the text is blank.
        char32_t c = length == 1 ? lead : lead & (0xFFU >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3FU);
        if (!is_unicode_space(c)) return false;
        i += length;
    }
    return true;
}

// Parse and plan, as execution would; a blank script is invalid, as execution refuses it.
bool check_valid(std::string_view text) { return !is_blank(text) && plan::plan_script(text).has_value(); }

PyObject* py_is_valid(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr std::array<ArgSpec, 1> specs{{{"input", true, false}}};
    std::array<PyObject*, 1> out{};
    if (!extract_args("is_valid", specs, args, nargs, kwnames, out)) return nullptr;
    auto text = str_arg("is_valid", "input", out[0]);
    if (!text) return nullptr;
    // Returns True or False; invalid text raises nothing.
    return PyBool_FromLong(check_valid(*text) ? 1 : 0);
}

PyObject* py_compile(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr std::array<ArgSpec, 2> specs{{{"input", true, false}, {"params", false, false}}};
    std::array<PyObject*, 2> out{};
    if (!extract_args("compile", specs, args, nargs, kwnames, out)) return nullptr;
    auto text = str_arg("compile", "input", out[0]);
    if (!text) return nullptr;
    return compile_query(*text, out[1]);
}

PyObject* py_tokenize(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr std::array<ArgSpec, 1> specs{{{"input", true, false}}};
    std::array<PyObject*, 1> out{};
    if (!extract_args("tokenize", specs, args, nargs, kwnames, out)) return nullptr;
    auto text = str_arg("tokenize", "input", out[0]);
    if (!text) return nullptr;
    return tokenize_source(*text);
}

}  // namespace

// Steps the lexer token by token (no minus split), so numbers keep their leading "-".
PyObject* tokenize_source(std::string_view text) {
    std::vector<core::Token> tokens;
    // Reserves about one token per four bytes of text.
    tokens.reserve(text.size() / 4 + 1);
    core::Lexer lexer(text);
    // The loop ends at the end of the text, at an Eof token, or when the lexer reports it stopped.
    // A lexing error raises the syntax class, and no partial list is returned.
    while (lexer.position < text.size()) {
        auto tok = lexer.next_token();
        if (!tok) return raise_zorv_error(std::move(tok).error(), kSyntaxErrorClass);
        if (tok->kind == core::TokenKind::Eof) break;
        tokens.push_back(*tok);
        // The token read just before the lexer stops is kept.
        if (lexer.stopped) break;
    }
    const TokenDictKeys* keys = token_dict_keys();
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(tokens.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        PyRef dict = token_dict(*keys, tokens[i]);
        if (!dict) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), dict.release());
    }
    return list.release();
}

// Parse one statement, bind, then compile; binding failures keep their own class. Params bind as
// `execute` binds them with a text, so that compile shows what execute would send: a
// statement-scoped list into the parsed statement, any other container into the text.
PyObject* compile_query(std::string_view text, PyObject* params) {
    std::optional<core::Literal> container;
    if (has_params(params)) {
        container = params_from_py(params);
        if (!container) return nullptr;
    }
    // Checks that the container fits a single statement. Without params, `scoped` stays a default
    // Result and is never read.
    auto scoped = container ? core::check_params_list_length(*container, 1) : core::Result<core::ScopedParams>();
    // Params shared across statements are spliced into the text before parsing.
    if (container && scoped && scoped->shared()) {
        auto bound = core::bind_text_params_mapped(text, *container);
        if (!bound) return raise_text_bind_error(bound.error());
        auto statement = core::parse_statement(bound->text);
        if (!statement) {
            // Offsets in a parse error point into the bound text; the splices map them back onto
            // the caller's text.
            core::relocate_error(statement.error(), bound->splices);
            return raise_zorv_error(std::move(statement).error(), kSyntaxErrorClass);
        }
        return compiled_route_to_py(*statement, bound->splices);
    }
    auto statement = core::parse_statement(text);
    if (!statement) return raise_zorv_error(std::move(statement).error(), kSyntaxErrorClass);
    // Otherwise the params bind into the parsed statement, and a failure raises the validation
    // class.
    if (container) {
        auto bound = core::bind_single_statement_params(*statement, *container);
        if (!bound) return raise_zorv_error(std::move(bound).error(), kValidationErrorClass);
    }
    return compiled_route_to_py(*statement);
}

// Every function uses the fastcall-with-keywords convention. The line before `--` in each
// docstring gives Python its signature.
PyMethodDef module_functions[] = {
    {"bind", guarded_method<py_bind>(), METH_FASTCALL | METH_KEYWORDS,
     "bind(query, params=None, *, truncate_vectors=False)\n--\n\n"
     "Substitute `:name` (dict) or `?` (list) placeholders into a query string or Stmt.\n\n"
     "When `truncate_vectors=True`, long vector literals (e.g. 384 dims) are rendered\n"
     "in a compact human-readable format `[0.12, 0.34, ... (384 dims)]` suitable for logging."},
    {"explain", guarded_method<py_explain>(), METH_FASTCALL | METH_KEYWORDS,
     "explain(query)\n--\n\nExplain a query string or Stmt (returns `{ok, query, plan|error}`)."},
    {"parse", guarded_method<py_parse>(), METH_FASTCALL | METH_KEYWORDS,
     "parse(input)\n--\n\nParse a ZORV source into a list of Stmt objects.\n"
     "Accepts single statements and semicolon-delimited scripts."},
    {"parse_json", guarded_method<py_parse_json>(), METH_FASTCALL | METH_KEYWORDS,
     "parse_json(input)\n--\n\nParse a ZORV source and return the canonical AST as a JSON string without\n"
     "creating Python objects for every node (parity with `zorav.parseJson`)."},
    {"is_valid", guarded_method<py_is_valid>(), METH_FASTCALL | METH_KEYWORDS,
     "is_valid(input)\n--\n\nFull frontend validity gate: parse + plan — the same contract as execution\n"
     "and the language conformance suite. Empty and whitespace-only scripts are\n"
     "invalid: `execute` rejects them with `ZORV-VALIDATION-EMPTY-SCRIPT`."},
    {"inject_filter", guarded_method<py_inject_filter>(), METH_FASTCALL | METH_KEYWORDS,
     "inject_filter(query, field, op, value)\n--\n\nInject a WHERE filter into a query string or Stmt; returns the new "
     "Stmt."},
    {"tokenize", guarded_method<py_tokenize>(), METH_FASTCALL | METH_KEYWORDS,
     "tokenize(input)\n--\n\nTokenize a query into `{ kind, text, pos, end, len }` dicts."},
    {"compile", guarded_method<py_compile>(), METH_FASTCALL | METH_KEYWORDS,
     "compile(input, params=None)\n--\n\nCompile a ZORV query to its transport route (non-executing), optionally\n"
     "binding `params` first (parity with `Client.compile`)."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace zorv::python
