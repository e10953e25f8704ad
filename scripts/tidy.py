"""Runs clang-tidy over every translation unit of a build tree, as run-clang-tidy does, but reuses the
findings of a unit whose input has not changed since an earlier run on this machine.

A unit's findings depend only on the files it reads, its compile flags, the .clang-tidy configuration
and the clang-tidy binary; the cache key is a hash of all four, with the source folder's path taken
out so that another clone of the same tree hits the cache too. The files a unit reads are those the
build recorded for its object (ninja's deps log), so the build tree must be built first. Findings are
stored with that path taken out as well and printed with this tree's path put back.

    scripts/tidy.py BUILD_DIR JOBS     (prints clang-tidy's output, then a line counting the units)
"""

import concurrent.futures
import hashlib
import json
import os
import shlex
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
# From PyPI into .venv (scripts/setup): since release 22, clang-tidy skips the system headers' code
# instead of matching every check against it, which makes a unit three times faster to check.
TIDY = str(ROOT / ".venv" / "bin" / "clang-tidy")
CACHE = Path(os.environ.get("XDG_CACHE_HOME", Path.home() / ".cache")) / "zorv-clang-tidy"
MARK = "@SOURCE@"
# Under the build tree: a compile database of the unity-build batches' files, one by one.
FILES = "clang-tidy-files"


def tool_identity():
    version = subprocess.run([TIDY, "--version"], capture_output=True, text=True, check=False).stdout
    config = (ROOT / ".clang-tidy").read_text(encoding="utf-8")
    return version + "\0" + config


def object_of(entry):
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    return args[args.index("-o") + 1] if "-o" in args else None


def read_deps(build_dir):
    """Each object's inputs, as the build recorded them: its source and every header it read."""
    out = subprocess.run(["ninja", "-C", str(build_dir), "-t", "deps"], capture_output=True, text=True,
                         check=False).stdout
    deps, current = {}, None
    for line in out.splitlines():
        if not line.strip():
            current = None
        elif line.startswith(" ") and current is not None:
            current.append(line.strip())
        elif line.endswith("(VALID)"):
            current = deps.setdefault(line.split(": #deps", 1)[0], [])
    return deps


class Inputs:
    """Hashes of the files the units read, each file hashed once."""

    def __init__(self):
        self.digests = {}

    def digest(self, path):
        if path not in self.digests:
            try:
                self.digests[path] = hashlib.sha256(Path(path).read_bytes()).hexdigest()
            except OSError:
                self.digests[path] = "missing"
        return self.digests[path]


def unit_key(entry, identity, deps, inputs):
    """A hash of the unit's command and of every file it reads, or None when the build did not record
    the unit's inputs (its findings are then not stored)."""
    files = deps.get(object_of(entry) or "")
    if not files:
        return None
    source = str(ROOT)
    digest = hashlib.sha256()
    for part in (identity, entry.get("command", " ".join(entry.get("arguments", []))).replace(source, MARK)):
        digest.update(part.encode("utf-8", "replace") + b"\0")
    for name in files:
        path = os.path.normpath(os.path.join(entry["directory"], name))
        digest.update(f"{path.replace(source, MARK)}\0{inputs.digest(path)}\0".encode("utf-8", "replace"))
    return digest.hexdigest()


def run_tidy(database, file):
    # No error limit: clang stops on a few libstdc++ templates (see scripts/test), and a unit that
    # batches several files must not stop checking after its first files' errors.
    run = subprocess.run([TIDY, "-p", str(database), f"--config-file={ROOT / '.clang-tidy'}", "--quiet",
                          "--extra-arg=-ferror-limit=0", str(file)], capture_output=True, text=True, check=False)
    return run.stdout + run.stderr


def files_clang_stopped_in(output, files):
    """The files of a batch in which clang itself reported an error: the checks did not see the code
    it could not parse."""
    errors = [line for line in output.splitlines() if line.endswith("[clang-diagnostic-error]")]
    return [path for path in files if any(line.startswith(f"{path}:") for line in errors)]


def check_unit(unit, identity, deps, inputs):
    entry, database, files = unit
    key = unit_key(entry, identity, deps, inputs)
    stored = CACHE / key if key else None
    if stored and stored.exists():
        return True, stored.read_text(encoding="utf-8").replace(MARK, str(ROOT))
    output = run_tidy(database, entry["file"])
    # clang parses a few of g++'s constructs differently after another file of the batch; such a
    # file is checked once more on its own.
    for path in files_clang_stopped_in(output, files):
        output += run_tidy(database / FILES, path)
    if stored:
        CACHE.mkdir(parents=True, exist_ok=True)
        partial = stored.with_suffix(".partial")
        partial.write_text(output.replace(str(ROOT), MARK), encoding="utf-8")
        partial.replace(stored)
    return False, output


def is_ours(path):
    path = path.resolve()
    return any(path.is_relative_to(ROOT / folder) for folder in ("src", "tests", "bench"))


def batched_files(entry):
    """The files a unity-build source of the build tree includes, or [] for any other source."""
    path = Path(entry["directory"], entry["file"])
    if not path.parent.name == "Unity" or not path.name.startswith("unity_"):
        return []
    lines = path.read_text(encoding="utf-8").splitlines()
    return [Path(line.split('"')[1]) for line in lines if line.startswith('#include "')]


def write_file_database(build_dir, batches):
    """A compile database with each batched file on its own, compiled as its batch is."""
    entries = []
    for entry, _, files in batches:
        for path in files:
            entries.append({**entry, "command": entry["command"].replace(entry["file"], str(path)),
                            "file": str(path)})
    (build_dir / FILES).mkdir(exist_ok=True)
    (build_dir / FILES / "compile_commands.json").write_text(json.dumps(entries), encoding="utf-8")


def main():
    build_dir = Path(sys.argv[1]).resolve()
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count()
    entries = json.loads((build_dir / "compile_commands.json").read_text(encoding="utf-8"))
    # A unity-build batch is checked as the build compiles it, as one unit: the headers its files
    # share are parsed once, and the checks find in each file what they find in it alone. Batches go
    # first, being the longest units. Generated sources (the protobuf and gRPC stubs in the build
    # tree) are not ours to lint.
    units = [(entry, build_dir, files) for entry in entries if (files := batched_files(entry))]
    units = [unit for unit in units if any(is_ours(path) for path in unit[2])]
    write_file_database(build_dir, units)
    units += [(entry, build_dir, []) for entry in entries if is_ours(Path(entry["directory"], entry["file"]))]
    identity = tool_identity()
    deps, inputs = read_deps(build_dir), Inputs()
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        reused = 0
        for cached, output in pool.map(lambda unit: check_unit(unit, identity, deps, inputs), units):
            reused += cached
            sys.stdout.write(output)
    files = sum(len(unit[2]) or 1 for unit in units)
    sys.stdout.write(f"clang-tidy units: {len(units)} of {files} files ({reused} unchanged since an earlier run)\n")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
