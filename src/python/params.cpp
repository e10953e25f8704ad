/*
 * Converts a Python params argument into a core::Literal container and binds it either into a
 * parsed Statement or into statement text. bind_params_into_text first tries the container as
 * scoped to a single statement. If check_params_list_length refuses it, the text is treated as a
 * script: each statement takes its own container, and the bound statements are rendered back as
 * text. Failures become Python exceptions, with parse errors raised under the syntax class and
 * binding errors under the validation class.
 */
#include "python/params.h"

#include <string>
#include <utility>

#include "core/diagnostics.h"
#include "core/fmt/statement.h"
#include "core/params/ast.h"
#include "core/params/render.h"
#include "core/params/text.h"
#include "core/parser/parser.h"
#include "python/errors.h"
#include "python/values.h"

namespace zorv::python {
namespace {

// One container per statement of a script, as `execute` reads it: the script is parsed, each
// statement bound from its own container, and the statements written back as canonical text.
PyObject* bind_script_text(std::string_view text, const core::Literal& container, bool truncate_vectors) {
    // The bound statements are rendered back in order and joined by "; ", so two statements A and
    // B give "A; B". With truncate_vectors, the joined text then goes through
    // truncate_vector_literals with 2.
    auto statements = core::parse_script(text);
    if (!statements) return raise_zorv_error(std::move(statements).error(), kSyntaxErrorClass);
    if (auto bound = core::bind_script_params(*statements, container); !bound) {
        return raise_zorv_error(std::move(bound).error(), kValidationErrorClass);
    }
    std::string out;
    for (const core::Statement& statement : *statements) {
        if (!out.empty()) out += "; ";
        out += core::format_statement(statement);
    }
    if (truncate_vectors) out = core::truncate_vector_literals(out, 2);
    return py_str(out).release();
}

}  // namespace

std::optional<core::Literal> params_from_py(PyObject* params) {
    if (!PyList_Check(params)) return py_to_bind_value(params);
    // Each step checks both the starting size and the current size, because converting an item may
    // run Python code that shrinks the list. The item is held by its own reference while it
    // converts. Items are converted at depth 1; a non-list argument is converted whole at the
    // default depth.
    const Py_ssize_t start_size = PyList_GET_SIZE(params);
    core::LiteralList items;
    items.reserve(static_cast<std::size_t>(start_size));
    for (Py_ssize_t i = 0; i < start_size && i < PyList_GET_SIZE(params); ++i) {
        PyRef item = PyRef::borrow(PyList_GET_ITEM(params, i));
        std::optional<core::Literal> value = py_to_bind_value(item.get(), 1);
        if (!value) return std::nullopt;
        items.push_back(std::move(*value));
    }
    return core::Literal::list(std::move(items));
}

bool bind_params_into_stmt(core::Statement& statement, PyObject* params) {
    if (!has_params(params)) return true;
    std::optional<core::Literal> container = params_from_py(params);
    if (!container) return false;
    core::Result<void> bound = core::bind_single_statement_params(statement, *container);
    if (!bound) {
        raise_zorv_error(std::move(bound).error(), kValidationErrorClass);
        return false;
    }
    return true;
}

PyObject* bind_params_into_text(std::string_view text, PyObject* params, bool truncate_vectors) {
    if (!has_params(params)) return py_str(text).release();
    std::optional<core::Literal> container = params_from_py(params);
    if (!container) return nullptr;
    core::Result<core::ScopedParams> scoped = core::check_params_list_length(*container, 1);
    // Any refusal from the one-statement length check sends the text down the script path rather
    // than raising here.
    if (!scoped) return bind_script_text(text, *container, truncate_vectors);
    // A shared container binds as a whole; otherwise the single per-statement entry is used.
    const core::Literal& used = scoped->shared() ? *container : *scoped->per_statement.front();
    core::Result<std::string> bound = core::bind_text_params(text, used, truncate_vectors);
    if (!bound) return raise_text_bind_error(bound.error());
    return py_str(*bound).release();
}

PyObject* raise_text_bind_error(const core::ZorvError& error) {
    return raise_zorv_error(error, error_class_for_kind(error.kind));
}

core::ZorvError already_bound_error() {
    return core::make_error(core::Diag::BindAlreadyBound,
                            "statement is already bound; passing params again would be silently ignored \xE2\x80\x94 "
                            "parse a fresh Stmt or bind a copy");
}

}  // namespace zorv::python
