/*
 * Turns the query and params arguments of a running Client method into a DispatchInput.
 * normalize_query_input picks the path by type: a list goes to list_input, a Stmt to stmt_input,
 * and a str becomes a ScriptInput or goes to text_with_params. Params are converted once with
 * params_from_py. For lists they are checked against the statement count and come back either as
 * one shared container or as one container per statement. Every failure sets a Python error and
 * returns nullopt: binding failures are raised as the validation error, parse failures as the
 * syntax error.
 */
#include "python/dispatch_input.h"

#include <string_view>
#include <utility>

#include "core/params/ast.h"
#include "core/params/text.h"
#include "core/parser/parser.h"
#include "python/errors.h"
#include "python/params.h"
#include "python/stmt.h"

namespace zorv::python {
namespace {

constexpr const char* kQueryTypeError = "query must be a str, Stmt, list[str], or list[Stmt]";
constexpr const char* kListItemError = "list items must be strings or Stmt objects";

// Returns nullopt for a non-str, and also for a str that cannot be encoded as UTF-8. The encoding
// error is cleared so that each caller can raise its own TypeError.
std::optional<std::string_view> utf8_of(PyObject* obj) {
    if (!PyUnicode_Check(obj)) return std::nullopt;
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
    if (data == nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    return std::string_view(data, static_cast<std::size_t>(size));
}

// Raises the error and returns an empty optional of any type, so that a caller can fail in a
// single return statement.
template <class T>
std::optional<T> validation_failure(const core::ZorvError& error) {
    raise_zorv_error(error, kValidationErrorClass);
    return std::nullopt;
}

// The container for statement `index`: its own entry of a statement-scoped list, or the whole.
const core::Literal& container_for(const core::Literal& whole, const core::ScopedParams& scoped, std::size_t index) {
    // `index` must be below the statement count that the params were checked against.
    return scoped.shared() ? whole : *scoped.per_statement[index];
}

std::optional<DispatchInput> stmt_input(StmtObject* stmt, PyObject* params) {
    // A failed borrow raises its own error, so nothing else is set here.
    StmtBorrow borrow = StmtBorrow::shared(stmt);
    if (!borrow.ok()) {
        borrow.raise();
        return std::nullopt;
    }
    // Params given with a statement that is already bound are refused rather than bound a second
    // time.
    if (has_params(params) && stmt->bound) return validation_failure<DispatchInput>(already_bound_error());
    // Binding works on a copy, so the Stmt object the caller holds is never changed.
    core::Statement copy = stmt->statement;
    if (!has_params(params)) return DispatchInput{StatementInput{std::move(copy)}};
    std::optional<core::Literal> container = params_from_py(params);
    if (!container) return std::nullopt;
    auto bound = core::bind_single_statement_params(copy, *container);
    if (!bound) return validation_failure<DispatchInput>(std::move(bound).error());
    return DispatchInput{StatementInput{std::move(copy)}};
}

// A text with params: a statement-scoped list is spread over the parsed statements; any other
// container is bound into the text, which the executor parses again.
std::optional<DispatchInput> text_with_params(std::string_view text, PyObject* params) {
    std::optional<core::Literal> container = params_from_py(params);
    if (!container) return std::nullopt;
    // The check runs with an expected count of 1, and a failure is not raised here. Like a
    // per-statement result, it is taken to mean the container must be spread over the statements,
    // whose count is known only after parsing.
    auto scoped = core::check_params_list_length(*container, 1);
    const bool statement_scoped = !scoped || !scoped->shared();
    if (!statement_scoped) {
        // A shared container is bound into the text itself, and the splices are kept so errors map
        // back to the caller's text.
        auto bound = core::bind_text_params_mapped(text, *container);
        if (!bound) {
            raise_text_bind_error(bound.error());
            return std::nullopt;
        }
        return DispatchInput{ScriptInput{std::move(bound->text), std::move(bound->splices)}};
    }
    auto statements = core::parse_script(text);
    if (!statements) {
        // A script that fails to parse is raised as the syntax error before any binding is tried.
        raise_zorv_error(std::move(statements).error(), kSyntaxErrorClass);
        return std::nullopt;
    }
    // The parser numbers "?" across the script; each statement's own container starts at its first.
    auto bound = core::bind_script_params(*statements, *container);
    if (!bound) return validation_failure<DispatchInput>(std::move(bound).error());
    // One statement stays one statement, so that explain_analyze takes it as it takes a text.
    if (statements->size() == 1) return DispatchInput{StatementInput{std::move(statements->front())}};
    return DispatchInput{StatementsInput{std::move(*statements)}};
}

std::optional<DispatchInput> stmt_list_input(PyObject* list, Py_ssize_t count, const core::Literal* container,
                                             const core::ScopedParams& scoped) {
    // The type is looked up only to name it in the TypeError messages below; when it is null,
    // nothing is converted.
    auto* stmt_type = reinterpret_cast<PyTypeObject*>(stmt_type_object());
    if (stmt_type == nullptr) return std::nullopt;
    std::vector<core::Statement> statements;
    statements.reserve(static_cast<std::size_t>(count));
    // The loop is bounded both by the count the params were checked against and by the list's
    // current size, so a list that has shrunk is never read past its end.
    for (Py_ssize_t i = 0; i < count && i < PyList_GET_SIZE(list); ++i) {
        PyObject* item = PyList_GET_ITEM(list, i);
        StmtObject* stmt = downcast_stmt(item);
        if (stmt == nullptr) {
            if (item == Py_None) {
                PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", stmt_type->tp_name);
            } else {
                PyErr_Format(PyExc_TypeError, "'%.200s' object is not an instance of '%s'", Py_TYPE(item)->tp_name,
                             stmt_type->tp_name);
            }
            return std::nullopt;
        }
        StmtBorrow borrow = StmtBorrow::shared(stmt);
        if (!borrow.ok()) {
            borrow.raise();
            return std::nullopt;
        }
        // The already-bound check is made per item, so one bound Stmt refuses the whole list.
        if (container != nullptr && stmt->bound) return validation_failure<DispatchInput>(already_bound_error());
        core::Statement copy = stmt->statement;
        if (container != nullptr && !scoped.shared()) {
            // Each item pushes exactly one statement, so statements.size() equals the item's list
            // index; the third Stmt, for example, takes per_statement[2].
            auto bound = core::bind_statement_params(copy, *scoped.per_statement[statements.size()]);
            if (!bound) return validation_failure<DispatchInput>(std::move(bound).error());
        }
        statements.push_back(std::move(copy));
    }
    // A shared container: each statement takes the indexes it holds, and every value must be taken.
    if (container != nullptr && scoped.shared()) {
        // A shared container is bound only after every statement is collected, because the values
        // are spread over the whole list.
        auto bound = core::bind_shared_params(statements, *container);
        if (!bound) return validation_failure<DispatchInput>(std::move(bound).error());
    }
    return DispatchInput{StatementsInput{std::move(statements)}};
}

std::optional<DispatchInput> text_list_input(PyObject* list, Py_ssize_t count, const core::Literal* container,
                                             const core::ScopedParams& scoped) {
    std::vector<std::string> texts;
    std::vector<core::SpliceMap> splices;
    texts.reserve(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count && i < PyList_GET_SIZE(list); ++i) {
        std::optional<std::string_view> text = utf8_of(PyList_GET_ITEM(list, i));
        if (!text) {
            PyErr_SetString(PyExc_TypeError, kListItemError);
            return std::nullopt;
        }
        // Without params each text is kept as it is and `splices` stays empty, instead of holding
        // one entry per text.
        if (container == nullptr) {
            texts.emplace_back(*text);
            continue;
        }
        // With a shared container every text is bound against the whole container; otherwise each
        // text takes its own entry.
        auto bound = core::bind_text_params_mapped(*text, container_for(*container, scoped, texts.size()));
        if (!bound) {
            raise_text_bind_error(bound.error());
            return std::nullopt;
        }
        texts.push_back(std::move(bound->text));
        splices.push_back(std::move(bound->splices));
    }
    return DispatchInput{TextsInput{std::move(texts), std::move(splices)}};
}

std::optional<DispatchInput> list_input(PyObject* list, PyObject* params) {
    const Py_ssize_t count = PyList_GET_SIZE(list);
    // An empty list gives an empty TextsInput, and its params are never converted or checked.
    if (count == 0) return DispatchInput{TextsInput{}};
    std::optional<core::Literal> container;
    core::ScopedParams scoped;
    if (has_params(params)) {
        container = params_from_py(params);
        if (!container) return std::nullopt;
        // A per-statement list must match the list length; with 3 queries, for example, it must
        // hold 3 entries.
        auto checked = core::check_params_list_length(*container, static_cast<std::uint64_t>(count));
        if (!checked) return validation_failure<DispatchInput>(std::move(checked).error());
        scoped = std::move(*checked);
    }
    const core::Literal* used = container ? &*container : nullptr;
    // The list may be changed by a params conversion that ran Python code; read it again.
    if (PyList_GET_SIZE(list) == 0) return DispatchInput{TextsInput{}};
    // The first item decides the kind of list. In a mixed list, the Stmt path raises a TypeError
    // on a str and the text path raises kListItemError on a Stmt.
    if (downcast_stmt(PyList_GET_ITEM(list, 0)) != nullptr) return stmt_list_input(list, count, used, scoped);
    return text_list_input(list, count, used, scoped);
}

}  // namespace

std::optional<bool> continue_on_error_from_py(PyObject* on_error) {
    // A null on_error means the argument was left out, which gives the default of "stop".
    if (on_error == nullptr) return false;
    std::optional<std::string_view> text = utf8_of(on_error);
    if (!text) {
        PyErr_Format(PyExc_TypeError, "argument 'on_error' must be str, not %.200s", Py_TYPE(on_error)->tp_name);
        return std::nullopt;
    }
    if (*text == "stop") return false;
    if (*text == "continue") return true;
    PyErr_SetString(PyExc_ValueError, "on_error must be 'stop' or 'continue'");
    return std::nullopt;
}

std::optional<DispatchInput> normalize_query_input(PyObject* query, PyObject* params) {
    // Lists are tested first, then Stmt objects, and anything else must be a str.
    if (PyList_Check(query)) return list_input(query, params);
    if (StmtObject* stmt = downcast_stmt(query)) return stmt_input(stmt, params);
    std::optional<std::string_view> text = utf8_of(query);
    if (!text) {
        PyErr_SetString(PyExc_TypeError, kQueryTypeError);
        return std::nullopt;
    }
    // Without params the text is copied into a ScriptInput with empty splices, so no positions
    // need mapping.
    if (!has_params(params)) return DispatchInput{ScriptInput{std::string(*text)}};
    return text_with_params(*text, params);
}

}  // namespace zorv::python
