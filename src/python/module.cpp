// Module initialisation: multi-phase init with one execution slot.
#include "python/client.h"
#include "python/entry_guard.h"
#include "python/errors.h"
#include "python/execution_report.h"
#include "python/functions.h"
#include "python/grpc_deadline_hook.h"
#include "python/http_embedder.h"
#include "python/py_ref.h"
#include "python/shutdown_gate.h"
#include "python/stmt.h"
#include "runtime/grpc/library_logs.h"

namespace zorv::python {
namespace {

#ifndef ZORV_VERSION
#error "ZORV_VERSION comes from pyproject.toml through the build"
#endif
// Becomes the module's __version__ through set_module_version; the build must define ZORV_VERSION,
// or the #error above stops compilation.
constexpr const char* kVersion = ZORV_VERSION;

// Appends `name` to the module's __all__ (created on first use), then sets the attribute.
int add_name(PyObject* module, const char* name, PyObject* value) {
    // A failed lookup means the module has no __all__ yet, so the AttributeError is cleared and an
    // empty list is added. Later calls find and append to that same list, so __all__ keeps the
    // order in which names were added: classes, then functions, then __version__.
    PyRef all = PyRef::steal(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        PyErr_Clear();
        all = PyRef::steal(PyList_New(0));
        if (!all || PyModule_AddObjectRef(module, "__all__", all.get()) < 0) return -1;
    }
    PyRef name_obj = PyRef::steal(PyUnicode_FromString(name));
    if (!name_obj || PyList_Append(all.get(), name_obj.get()) < 0) return -1;
    return PyModule_AddObjectRef(module, name, value);
}

int add_functions(PyObject* module) {
    PyRef module_name = PyRef::steal(PyModule_GetNameObject(module));
    if (!module_name) return -1;
    // module_functions is walked up to its sentinel entry, the one with a null ml_name. Each
    // function gets the module as its self and the module's name as its __module__.
    for (PyMethodDef* def = module_functions; def->ml_name != nullptr; ++def) {
        PyRef fn = PyRef::steal(PyCFunction_NewEx(def, module, module_name.get()));
        if (!fn || add_name(module, def->ml_name, fn.get()) < 0) return -1;
    }
    return 0;
}

// Classes come before the functions, each from its once-filled class-object cell.
int add_classes(PyObject* module) {
    if (register_result_classes(module, add_name) < 0) return -1;
    PyObject* stmt = stmt_type_object();
    if (stmt == nullptr || add_name(module, "Stmt", stmt) < 0) return -1;
    PyObject* embedder = http_embedder_type_object();
    if (embedder == nullptr || add_name(module, "HttpEmbedder", embedder) < 0) return -1;
    PyObject* client = client_type_object();
    if (client == nullptr || add_name(module, "Client", client) < 0) return -1;
    return 0;
}

int set_module_version(PyObject* module) {
    PyRef version = PyRef::steal(PyUnicode_FromString(kVersion));
    if (!version) return -1;
    return add_name(module, "__version__", version.get());
}

// Runs once per module object, after PyModuleDef_Init has let the import machinery create the
// module. The gate is registered before any name is added. Private functions go in through
// PyModule_AddFunctions, so they never appear in __all__.
int pyzorv_module_exec(PyObject* module) {
    if (!PyModule_Check(module)) {
        PyErr_SetString(PyExc_TypeError, "object cannot be converted to a module");
        return -1;
    }
    set_exception_module("pyzorv");
    runtime::rpc::quiet_library_logs();
    if (register_shutdown_gate() < 0) return -1;
    if (add_classes(module) < 0) return -1;
    if (add_functions(module) < 0) return -1;
    if (PyModule_AddFunctions(module, private_functions) < 0) return -1;
    return set_module_version(module);
}

// The only execution slot. It is wrapped by guarded_slot, and the {0, nullptr} entry ends the
// list.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, guarded_slot<pyzorv_module_exec>()},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "pyzorv", "", 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace zorv::python

// Returns the definition rather than a module, which selects multi-phase initialisation: Python
// creates the module object and then runs the exec slot on it.
PyMODINIT_FUNC PyInit_pyzorv(void) { return PyModuleDef_Init(&zorv::python::module_def); }
