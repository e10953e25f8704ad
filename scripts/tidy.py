"""Runs clang-tidy over every translation unit of a build tree, as run-clang-tidy does, but reuses the
findings of a unit whose input has not changed since an earlier run on this machine.

A unit's findings depend only on its preprocessed source, its compile flags, the .clang-tidy
configuration and the clang-tidy binary; the cache key is a hash of all four, with the source
folder's path taken out so that another clone of the same tree hits the cache too. Findings are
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


def tool_identity():
    version = subprocess.run([TIDY, "--version"], capture_output=True, text=True, check=False).stdout
    config = (ROOT / ".clang-tidy").read_text(encoding="utf-8")
    return version + "\0" + config


def preprocess_args(entry):
    """The unit's compile command turned into one that writes the preprocessed source to stdout."""
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    # Drop a compiler launcher (cmake -E env ... ccache) in front of the compiler.
    for i, arg in enumerate(args):
        if arg.endswith(("c++", "g++", "clang++")):
            args = args[i:]
            break
    out, skip = [], False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-c", "-MD", "-MMD"):
            continue
        out.append(arg)
    # Comments stay in (-CC): clang-tidy reads its NOLINT markers from them.
    return out + ["-E", "-P", "-CC"]


def unit_key(entry, identity):
    source = str(ROOT)
    pre = subprocess.run(preprocess_args(entry), cwd=entry["directory"], capture_output=True, check=False)
    if pre.returncode != 0:
        return None  # clang-tidy will say what is wrong
    digest = hashlib.sha256()
    for part in (identity, entry.get("command", " ".join(entry.get("arguments", []))).replace(source, MARK)):
        digest.update(part.encode("utf-8", "replace") + b"\0")
    digest.update(pre.stdout.replace(source.encode(), MARK.encode()))
    return digest.hexdigest()


def check_unit(entry, build_dir, identity):
    key = unit_key(entry, identity)
    stored = CACHE / key if key else None
    if stored and stored.exists():
        return True, stored.read_text(encoding="utf-8").replace(MARK, str(ROOT))
    run = subprocess.run([TIDY, "-p", str(build_dir), "--quiet", entry["file"]], capture_output=True, text=True,
                         check=False)
    output = run.stdout + run.stderr
    if stored:
        CACHE.mkdir(parents=True, exist_ok=True)
        partial = stored.with_suffix(".partial")
        partial.write_text(output.replace(str(ROOT), MARK), encoding="utf-8")
        partial.replace(stored)
    return False, output


def is_ours(path):
    path = path.resolve()
    return any(path.is_relative_to(ROOT / folder) for folder in ("src", "tests", "bench"))


def main():
    build_dir = Path(sys.argv[1]).resolve()
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count()
    entries = json.loads((build_dir / "compile_commands.json").read_text(encoding="utf-8"))
    # Generated sources (the protobuf and gRPC stubs in the build tree) are not ours to lint.
    entries = [entry for entry in entries if is_ours(Path(entry["directory"], entry["file"]))]
    identity = tool_identity()
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        reused = 0
        for cached, output in pool.map(lambda entry: check_unit(entry, build_dir, identity), entries):
            reused += cached
            sys.stdout.write(output)
    sys.stdout.write(f"clang-tidy units: {len(entries)} ({reused} unchanged since an earlier run)\n")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
