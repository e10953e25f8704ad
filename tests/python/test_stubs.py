"""The type stubs shipped with the package cover the whole public surface, with the real signatures."""

import ast
import inspect
from pathlib import Path

import pytest

import pyzorv

PACKAGE = Path(pyzorv.__file__).parent
STUB = PACKAGE / "__init__.pyi"
NATIVE_STUB = PACKAGE / "pyzorv.pyi"


def parse_stub(path):
    return ast.parse(path.read_text(encoding="utf-8"))


def top_level(tree, native=None):
    """Name -> list of definitions (several for overloaded functions). Names the package stub
    re-exports from the native one (`from .pyzorv import X as X`) resolve to the native definitions."""
    names = {}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.setdefault(node.name, []).append(node)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            names.setdefault(node.target.id, []).append(node)
        elif isinstance(node, ast.Assign):
            for target in node.targets:
                if isinstance(target, ast.Name):
                    names.setdefault(target.id, []).append(node)
        elif isinstance(node, ast.ImportFrom) and node.module == "pyzorv" and node.level == 1 and native:
            for alias in node.names:
                if alias.asname == alias.name:  # the stub idiom for a re-export
                    names[alias.name] = native[alias.name]
    return names


def stub_tree():
    return top_level(parse_stub(STUB), top_level(parse_stub(NATIVE_STUB)))


def declared_all(names):
    """The value the stub gives `__all__`; None when it only annotates it."""
    (node,) = names["__all__"]
    return ast.literal_eval(node.value) if node.value is not None else None


def members(class_node):
    out = {}
    for node in class_node.body:
        if isinstance(node, ast.FunctionDef):
            out.setdefault(node.name, []).append(node)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            out.setdefault(node.target.id, []).append(node)
    return out


def stub_parameters(func):
    """(name, kind, has default) of a stub function, without self."""
    args = func.args
    params = []
    positional = args.posonlyargs + args.args
    defaults = [None] * (len(positional) - len(args.defaults)) + list(args.defaults)
    for arg, default in zip(positional, defaults):
        kind = "positional-only" if arg in args.posonlyargs else "positional"
        params.append((arg.arg, kind, default is not None))
    for arg, default in zip(args.kwonlyargs, args.kw_defaults):
        params.append((arg.arg, "keyword", default is not None))
    return [p for p in params if p[0] not in ("self", "cls")]


def runtime_parameters(obj):
    params = []
    kinds = {inspect.Parameter.KEYWORD_ONLY: "keyword", inspect.Parameter.POSITIONAL_ONLY: "positional-only"}
    for p in inspect.signature(obj).parameters.values():
        if p.name in ("self", "cls"):
            continue
        kind = kinds.get(p.kind, "positional")
        params.append((p.name, kind, p.default is not inspect.Parameter.empty))
    return params


def test_package_ships_the_stubs_and_the_typed_marker():
    assert STUB.is_file()
    assert NATIVE_STUB.is_file()
    assert (PACKAGE / "py.typed").is_file()


def test_every_public_name_has_a_stub():
    stubbed = stub_tree()
    missing = [name for name in pyzorv.__all__ + ["__version__"] if name not in stubbed]
    assert missing == []


def test_the_stub_declares_no_public_name_the_package_lacks():
    public = [name for name in stub_tree() if not name.startswith("_")]
    assert [name for name in public if not hasattr(pyzorv, name)] == []


# `from pyzorv import *` is typed only when the stub gives `__all__` its value.
@pytest.mark.parametrize("names, module", [
    (lambda: stub_tree(), pyzorv),
    (lambda: top_level(parse_stub(NATIVE_STUB)), pyzorv.pyzorv),
], ids=["package", "native module"])
def test_the_stubs_declare_all_with_its_runtime_value(names, module):
    assert declared_all(names()) == module.__all__


@pytest.mark.parametrize("name", [n for n in pyzorv.__all__ if inspect.isroutine(getattr(pyzorv, n))])
def test_function_stubs_have_the_runtime_signature(name):
    definitions = stub_tree()[name]
    runtime = runtime_parameters(getattr(pyzorv, name))
    for definition in definitions:
        if len(definitions) == 1:
            assert stub_parameters(definition) == runtime, name
        else:  # an overload may narrow a default away (truncate_vectors: Literal[True])
            assert [p[:2] for p in stub_parameters(definition)] == [p[:2] for p in runtime], name


@pytest.mark.parametrize("name", [n for n in pyzorv.__all__ if inspect.isclass(getattr(pyzorv, n))])
def test_class_stubs_cover_every_public_member(name):
    cls = getattr(pyzorv, name)
    (stub_class,) = stub_tree()[name]
    stubbed = members(stub_class)
    public = [m for m in vars(cls) if not m.startswith("_")]
    if cls is pyzorv.ZorvError:
        public += ["code", "kind", "span", "fields", "request_id"]
    assert [m for m in public if m not in stubbed] == []
    for member, definitions in stubbed.items():
        runtime = getattr(cls, member, None)
        if callable(runtime) and not isinstance(runtime, property) and member not in ("__init__", "__new__"):
            for definition in definitions:
                assert stub_parameters(definition) == runtime_parameters(runtime), f"{name}.{member}"
    for constructor in ("__init__", "__new__"):
        if constructor in stubbed:
            assert stub_parameters(stubbed[constructor][0]) == runtime_parameters(cls), f"{name}.{constructor}"


# Lines a type checker reads against the shipped stubs: None where it must accept the line, else a
# piece of the error it must report there.
USAGE = [
    ("import pyzorv", None),
    ("from pyzorv import *", None),
    ("import pyzorv.pyzorv", None),
    ("client: pyzorv.pyzorv.Client = Client()", None),
    ("text: str = bind('QUERY ? FROM c LIMIT 1', [[0.5, 0.5]])", None),
    ("route = pyzorv.compile('QUERY :v FROM c LIMIT 1', {'v': [0.5]})", None),
    ("pyzorv.bind('QUERY ? FROM c LIMIT 1', ([0.5, 0.5],))", 'No overload variant of "bind"'),
    ("pyzorv.Client().execute('QUERY ? FROM c LIMIT 1', params=([0.5],))", 'incompatible type "tuple['),
    ("pyzorv.ExecutionReport.from_results(spec for spec in [{'operation': 'QUERY'}])", None),
    ("import asyncio", None),
    ("future: asyncio.Future[pyzorv.ExecutionReport] = pyzorv.Client().execute_async('COUNT FROM c')", None),
    ("pyzorv.Client().execute_async('COUNT FROM c').add_done_callback(lambda done: done.result().count())", None),
    ("report: pyzorv.ExecutionReport = pyzorv.Client().execute_async('COUNT FROM c')", "Future[ExecutionReport]"),
]


def test_type_checkers_read_the_stubs_as_the_runtime_behaves(tmp_path):
    from mypy import api

    source = tmp_path / "usage.py"
    source.write_text("".join(line + "\n" for line, _ in USAGE), encoding="utf-8")
    out, err, _ = api.run([str(source), "--cache-dir", str(tmp_path / "cache"), "--no-error-summary",
                           "--hide-error-context", "--no-color-output"])
    assert err == ""
    reported = {}
    for line in out.splitlines():
        _, number, message = line.split(":", 2)
        reported.setdefault(int(number), []).append(message.strip())
    for number, (line, expected) in enumerate(USAGE, start=1):
        found = reported.get(number, [])
        if expected is None:
            assert found == [], line
        else:
            assert any(expected in message for message in found), (line, found)
