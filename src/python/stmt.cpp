/*
 * Wraps one parsed core::Statement in a Python Stmt object and defines its methods, its getters
 * and setter, its string forms, the lazily created type, and the parse entry that turns a script
 * into a list of Stmt objects. Every accessor first takes a StmtBorrow on the object's atomic
 * borrows counter. Readers take a shared borrow and mutators (inject_filter, the shard_key setter)
 * take an exclusive one, and a refused borrow raises RuntimeError at once instead of waiting. bind
 * and compile_route never change the held statement: they bind into a copy, and bind returns that
 * copy as a new Stmt whose bound flag records that parameters were supplied.
 */
#include "python/stmt.h"

#include <array>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "core/fmt/statement.h"
#include "core/params/render.h"
#include "core/parser/parser.h"
#include "core/rewrite/shard_key.h"
#include "python/args.h"
#include "python/compile.h"
#include "python/entry_guard.h"
#include "python/errors.h"
#include "python/explain.h"
#include "python/inject.h"
#include "python/params.h"
#include "python/statement_json.h"

namespace zorv::python {
namespace {

constexpr const char* kStmtDoc = "A parsed ZORV statement handle (mirrors `zorav`'s `Stmt` and `zorv-wasm`'s).";

constexpr const char* kBoundDoc =
    "Whether parameters have already been bound into this statement.\n"
    "Binding again \xE2\x80\x94 or passing params to `execute` / `compile_route` \xE2\x80\x94\n"
    "would be silently ignored, so both raise `ZORV-BIND-ALREADY-BOUND`.\n"
    "Read-only (mirrors `zorav` / `zorv-wasm` `Stmt.bound`).";

constexpr const char* kShardKeyDoc =
    "ZORV `SHARD '\xE2\x80\xA6'` routing key on this statement (request-level; not a filter).\n"
    "Prefer writing `SHARD 'tenant'` in ZORV; use the setter only when the host\n"
    "resolves the key after parse. Empty / None clears. Recurses into CTEs.\n"
    "\n"
    "Reads back `str` for keyword keys, `int` for numeric keys, `None` when\n"
    "unset (placeholders also read as `None` \xE2\x80\x94 bind first).";

// Vectors in the repr keep their first two numbers and a count.
constexpr std::size_t kReprVectorKeep = 2;

// The cast relies on StmtObject starting with PyObject_HEAD; callers pass objects of the Stmt
// type, as the slots and methods registered below do.
StmtObject* as_stmt(PyObject* self) { return reinterpret_cast<StmtObject*>(self); }

// The members were placement-constructed by create_stmt_object, so they are destroyed by hand.
// Untracking comes first so the collector never visits a half-destroyed object.
void stmt_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    StmtObject* stmt = as_stmt(self);
    // The members must be destroyed before tp_free releases the storage they live in.
    std::destroy_at(&stmt->statement);
    std::destroy_at(&stmt->borrows);
    type->tp_free(self);
    // Instances of a heap type own a reference to it; the type was read at the top because self is
    // gone after tp_free.
    Py_DECREF(type);
}

// The object holds no Python references; only its heap type is visited.
int stmt_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    return 0;
}

// There are no Python references to drop, so clearing has nothing to break.
int stmt_clear(PyObject*) { return 0; }

// Even this plain flag read takes a shared borrow, so it is refused while inject_filter or the
// shard_key setter holds the exclusive one.
PyObject* stmt_get_bound(PyObject* self, void*) {
    StmtBorrow borrow = StmtBorrow::shared(as_stmt(self));
    if (!borrow.ok()) return borrow.raise();
    return PyBool_FromLong(as_stmt(self)->bound ? 1 : 0);
}

PyObject* stmt_str(PyObject* self) {
    StmtBorrow borrow = StmtBorrow::shared(as_stmt(self));
    if (!borrow.ok()) return borrow.raise();
    // Renders the statement back to text and hands the new string reference to the caller.
    return py_str(core::format_statement(as_stmt(self)->statement)).release();
}

// Wraps the formatted text in "<Stmt: ...>" after shortening vector literals, so a statement
// carrying a long embedding still prints briefly.
PyObject* stmt_repr(PyObject* self) {
    StmtBorrow borrow = StmtBorrow::shared(as_stmt(self));
    if (!borrow.ok()) return borrow.raise();
    std::string text = "<Stmt: ";
    text += core::truncate_vector_literals(core::format_statement(as_stmt(self)->statement), kReprVectorKeep);
    text += '>';
    return py_str(text).release();
}

// Returns a new Stmt and never changes this one, so a shared borrow is enough. Example: bind(p) on
// an unbound Stmt gives a bound copy; bind(p) on that copy raises already_bound_error; bind() with
// no params on it returns another copy that stays bound.
PyObject* stmt_bind(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr std::array<ArgSpec, 1> specs{{{"params", false, false}}};
    std::array<PyObject*, 1> out{};
    if (!extract_args("bind", specs, args, nargs, kwnames, out)) return nullptr;
    StmtObject* stmt = as_stmt(self);
    StmtBorrow borrow = StmtBorrow::shared(stmt);
    if (!borrow.ok()) return borrow.raise();
    // Only supplied params count against an already-bound statement; a bare bind() is allowed and
    // simply copies.
    const bool given = has_params(out[0]);
    if (given && stmt->bound) return raise_zorv_error(already_bound_error(), kValidationErrorClass);
    // Binding into a copy means a failed bind leaves this handle exactly as it was.
    core::Statement copy = stmt->statement;
    if (!bind_params_into_stmt(copy, out[0])) return nullptr;
    return create_stmt_object(std::move(copy), given || stmt->bound);
}

// Changes the held statement in place, hence the exclusive borrow. field and op must be str, and
// value is turned into a condition by inject_condition_from_py. Each failing step returns nullptr
// with the helper's Python error already set.
PyObject* stmt_inject_filter(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr std::array<ArgSpec, 3> specs{
        {{"field", true, false}, {"op", true, false}, {"value", true, false}}};
    std::array<PyObject*, 3> out{};
    if (!extract_args("inject_filter", specs, args, nargs, kwnames, out)) return nullptr;
    // Refused whenever any other borrow is live, whether shared or exclusive, because it only
    // succeeds from a counter of 0.
    StmtBorrow borrow = StmtBorrow::exclusive(as_stmt(self));
    if (!borrow.ok()) return borrow.raise();
    auto field = str_arg("inject_filter", "field", out[0]);
    if (!field) return nullptr;
    auto op = str_arg("inject_filter", "op", out[1]);
    if (!op) return nullptr;
    std::optional<InjectCondition> condition = inject_condition_from_py(*field, *op, out[2]);
    if (!condition || !inject_into_statement(as_stmt(self)->statement, *condition)) return nullptr;
    Py_RETURN_NONE;
}

// Formats the text once and passes both the text and the statement to explain_ok_dict.
PyObject* stmt_explain(PyObject* self, PyObject*) {
    StmtBorrow borrow = StmtBorrow::shared(as_stmt(self));
    if (!borrow.ok()) return borrow.raise();
    const core::Statement& statement = as_stmt(self)->statement;
    PyRef text = py_str(core::format_statement(statement));
    if (!text) return nullptr;
    return explain_ok_dict(text.get(), statement);
}

// A keyword key reads as str, a numeric one as int; no key or a placeholder as None.
PyObject* stmt_get_shard_key(PyObject* self, void*) {
    StmtBorrow borrow = StmtBorrow::shared(as_stmt(self));
    if (!borrow.ok()) return borrow.raise();
    const core::ShardKey* key = core::statement_shard_key(as_stmt(self)->statement);
    if (key == nullptr) Py_RETURN_NONE;
    // Placeholder keys, named or positional, have no value until bound, so they read like an
    // absent key.
    switch (key->kind()) {
        case core::ShardKey::Kind::Keyword: return py_str(std::get<std::string>(key->value)).release();
        case core::ShardKey::Kind::Number: return PyLong_FromUnsignedLongLong(std::get<std::uint64_t>(key->value));
        case core::ShardKey::Kind::Param:
        case core::ShardKey::Kind::PositionalParam: Py_RETURN_NONE;
    }
    Py_RETURN_NONE;
}

// Returns -1, the setter failure value, so the setter can return this call directly.
int shard_key_refusal(const char* message) {
    PyErr_SetString(PyExc_ValueError, message);
    return -1;
}

// The key a Python value stands for: none for None and "", else a keyword or a number.
std::optional<std::optional<core::ShardKey>> shard_key_from_py(PyObject* value) {
    if (value == Py_None) return std::optional<core::ShardKey>();
    if (PyUnicode_Check(value)) {
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(value, &size);
        if (text == nullptr) {
            // UTF-8 encoding fails for strings such as those with lone surrogates; that error is
            // replaced by a ValueError naming shard_key.
            PyErr_Clear();
            shard_key_refusal("shard_key string is not valid Unicode");
            return std::nullopt;
        }
        return std::optional<core::ShardKey>(
            core::ShardKey{core::ShardKey::Value(std::string(text, static_cast<std::size_t>(size)))});
    }
    // bool is tested before int because bool subclasses int; without this check True would become
    // the numeric key 1.
    if (PyBool_Check(value)) {
        shard_key_refusal("shard_key must be str, int, or None (bool is not a shard key)");
        return std::nullopt;
    }
    if (PyLong_Check(value)) {
        const unsigned long long number = PyLong_AsUnsignedLongLong(value);
        // The -1 sentinel plus PyErr_Occurred tells 2**64-1 (accepted) apart from a failure; -1 or
        // 2**64 are refused.
        if (number == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
            PyErr_Clear();
            shard_key_refusal("shard_key integer must fit in u64");
            return std::nullopt;
        }
        return std::optional<core::ShardKey>(core::ShardKey{core::ShardKey::Value(static_cast<std::uint64_t>(number))});
    }
    shard_key_refusal("shard_key must be str, int, or None");
    return std::nullopt;
}

// A null value means `del stmt.shard_key`, which is refused. Otherwise the key changes in place
// under an exclusive borrow. set_statement_shard_key returns false for statement kinds that take
// no shard key.
int stmt_set_shard_key(PyObject* self, PyObject* value, void*) {
    if (value == nullptr) {
        PyErr_SetString(PyExc_AttributeError, "shard_key cannot be deleted; set it to None to clear it");
        return -1;
    }
    StmtBorrow borrow = StmtBorrow::exclusive(as_stmt(self));
    if (!borrow.ok()) {
        borrow.raise();
        return -1;
    }
    std::optional<std::optional<core::ShardKey>> key = shard_key_from_py(value);
    if (!key) return -1;
    if (!core::set_statement_shard_key(as_stmt(self)->statement, *key)) {
        return shard_key_refusal(
            "cannot set shard_key on statement type that does not support sharding (e.g. DDL statements)");
    }
    return 0;
}

// Follows the same already-bound rule as bind, but binds into a throwaway copy and compiles that.
// The Stmt itself stays as it was and can be compiled again with other params.
PyObject* stmt_compile_route(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr std::array<ArgSpec, 1> specs{{{"params", false, false}}};
    std::array<PyObject*, 1> out{};
    if (!extract_args("compile_route", specs, args, nargs, kwnames, out)) return nullptr;
    StmtObject* stmt = as_stmt(self);
    StmtBorrow borrow = StmtBorrow::shared(stmt);
    if (!borrow.ok()) return borrow.raise();
    if (has_params(out[0]) && stmt->bound) return raise_zorv_error(already_bound_error(), kValidationErrorClass);
    core::Statement copy = stmt->statement;
    if (!bind_params_into_stmt(copy, out[0])) return nullptr;
    return compiled_route_to_py(copy);
}

// Read-only serialisation under a shared borrow; statement_to_json_text builds the result.
PyObject* stmt_to_json(PyObject* self, PyObject*) {
    StmtBorrow borrow = StmtBorrow::shared(as_stmt(self));
    if (!borrow.ok()) return borrow.raise();
    return statement_to_json_text(as_stmt(self)->statement);
}

// Read-only conversion under a shared borrow; statement_to_py_dict builds the result.
PyObject* stmt_to_dict(PyObject* self, PyObject*) {
    StmtBorrow borrow = StmtBorrow::shared(as_stmt(self));
    if (!borrow.ok()) return borrow.raise();
    return statement_to_py_dict(as_stmt(self)->statement);
}

// Calls taking arguments use the fastcall-with-keywords convention wrapped by guarded_method;
// argument-free ones use METH_NOARGS wrapped by guarded. The "name($self, ...)\n--\n\n" doc prefix
// is CPython's text-signature form read by inspect.
PyMethodDef stmt_methods[] = {
    {"bind", guarded_method<stmt_bind>(), METH_FASTCALL | METH_KEYWORDS,
     "bind($self, params=None)\n--\n\nBind parameters into this statement and return a new bound Stmt."},
    {"inject_filter", guarded_method<stmt_inject_filter>(), METH_FASTCALL | METH_KEYWORDS,
     "inject_filter($self, field, op, value)\n--\n\n"},
    {"to_json", guarded<stmt_to_json>, METH_NOARGS, "to_json($self)\n--\n\n"},
    {"to_dict", guarded<stmt_to_dict>, METH_NOARGS, "to_dict($self)\n--\n\n"},
    {"compile_route", guarded_method<stmt_compile_route>(), METH_FASTCALL | METH_KEYWORDS,
     "compile_route($self, params=None)\n--\n\nCompile this Stmt directly to its transport route without re-parsing.\n"
     "Optionally accepts `params` to bind before compiling."},
    {"explain", guarded<stmt_explain>, METH_NOARGS, "explain($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// bound has no setter, so it is read-only; shard_key has both a getter and a setter.
PyGetSetDef stmt_getset[] = {
    {"bound", guarded<stmt_get_bound>, nullptr, kBoundDoc, nullptr},
    {"shard_key", guarded<stmt_get_shard_key>, guarded<stmt_set_shard_key>, kShardKeyDoc, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Py_TPFLAGS_HAVE_GC in the spec below requires the dealloc, traverse and clear slots given here.
PyType_Slot stmt_slots[] = {
    {Py_tp_doc, const_cast<char*>(kStmtDoc)},
    {Py_tp_dealloc, guarded_slot<stmt_dealloc>()},
    {Py_tp_traverse, guarded_slot<stmt_traverse>()},
    {Py_tp_clear, guarded_slot<stmt_clear>()},
    {Py_tp_methods, stmt_methods},
    {Py_tp_getset, stmt_getset},
    {Py_tp_str, guarded_slot<stmt_str>()},
    {Py_tp_repr, guarded_slot<stmt_repr>()},
    {0, nullptr},
};

// No Py_TPFLAGS_BASETYPE: Stmt cannot be subclassed. No constructor either: a Stmt only
// comes from the library, which fills its statement.
// Created as "pyzorv.Stmt" so that the class records its __module__; the type name itself is
// then set back to the bare "Stmt".
PyType_Spec stmt_spec = {
    "pyzorv.Stmt",
    static_cast<int>(sizeof(StmtObject)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    stmt_slots,
};

// Holds the single strong reference to the created type. It is never released, so stmt_type_object
// can hand out borrowed references.
PyObject* stmt_type_cell = nullptr;

}  // namespace

// Returns the cached type when it exists. Otherwise it creates the type, and if the cell was
// filled meanwhile it drops the duplicate, so all callers share one class.
PyObject* stmt_type_object() {
    if (stmt_type_cell != nullptr) return stmt_type_cell;
    PyObject* type = PyType_FromSpec(&stmt_spec);
    if (type == nullptr) return nullptr;
    // Creating the class may run Python code; another thread may have filled the cell meanwhile.
    if (stmt_type_cell != nullptr) {
        Py_DECREF(type);
        return stmt_type_cell;
    }
    reinterpret_cast<PyTypeObject*>(type)->tp_name = "Stmt";
    stmt_type_cell = type;
    return stmt_type_cell;
}

// tp_alloc returns raw storage, so the C++ members need placement new. The statement is moved in,
// and borrows starts at 0, meaning free.
PyObject* create_stmt_object(core::Statement statement, bool bound) {
    auto* type = reinterpret_cast<PyTypeObject*>(stmt_type_object());
    if (type == nullptr) return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    StmtObject* stmt = as_stmt(self);
    new (&stmt->statement) core::Statement(std::move(statement));
    stmt->bound = bound;
    new (&stmt->borrows) std::atomic<Py_ssize_t>(0);
    return self;
}

// A failed type creation is cleared here, so callers get a plain "not a Stmt" answer with no
// pending exception.
StmtObject* downcast_stmt(PyObject* obj) {
    auto* type = reinterpret_cast<PyTypeObject*>(stmt_type_object());
    if (type == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    return PyObject_TypeCheck(obj, type) ? as_stmt(obj) : nullptr;
}

// Compare-and-swap loop that adds one while the count is non-negative. On failure
// compare_exchange_weak reloads seen, so a concurrent change or a spurious failure retries with
// the fresh value. Example: 2 becomes 3, while -1 (exclusive held) ends the loop with a refused
// borrow.
StmtBorrow StmtBorrow::shared(StmtObject* stmt) {
    Py_ssize_t seen = stmt->borrows.load();
    while (seen >= 0) {
        if (stmt->borrows.compare_exchange_weak(seen, seen + 1)) return StmtBorrow(stmt, false);
    }
    return StmtBorrow(nullptr, false);
}

// Only a free counter (0) can become -1, so any live borrow refuses it. This includes a shared
// borrow taken earlier on the same thread.
StmtBorrow StmtBorrow::exclusive(StmtObject* stmt) {
    Py_ssize_t expected = 0;
    if (stmt->borrows.compare_exchange_strong(expected, -1)) return StmtBorrow(stmt, true);
    return StmtBorrow(nullptr, true);
}

// A refused borrow has a null stmt_ and releases nothing, and a moved-from borrow is nulled by the
// move constructor, so each granted borrow is released exactly once. The exclusive holder is the
// only one, so storing 0 is enough.
StmtBorrow::~StmtBorrow() {
    if (stmt_ == nullptr) return;
    if (exclusive_) {
        stmt_->borrows.store(0);
    } else {
        stmt_->borrows.fetch_sub(1);
    }
}

// One text for every refusal, shared or exclusive: the caller's fix is the same either way.
PyObject* StmtBorrow::raise() const {
    PyErr_SetString(PyExc_RuntimeError,
                    "Stmt is in use by another thread; give each thread its own Stmt (parse the text in each "
                    "thread; binding returns a new Stmt)");
    // Returns nullptr so callers can write `return borrow.raise();`.
    return nullptr;
}

// A parse failure becomes the syntax error class. Each statement is moved out of the parsed vector
// into a new unbound Stmt, and PyList_SET_ITEM takes over that reference. If a creation fails
// midway, the PyRef drops the list, and its still-empty slots are null, which list deallocation
// tolerates.
PyObject* parse_source(std::string_view text) {
    auto statements = core::parse_script(text);
    if (!statements) return raise_zorv_error(std::move(statements).error(), kSyntaxErrorClass);
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(statements->size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < statements->size(); ++i) {
        PyObject* stmt = create_stmt_object(std::move((*statements)[i]), false);
        if (stmt == nullptr) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), stmt);
    }
    return list.release();
}

}  // namespace zorv::python
