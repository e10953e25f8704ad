"""A C++ failure inside a call never reaches the interpreter: memory running out is a MemoryError, and a
length a Python object reports reserves nothing. Each case runs in a fresh interpreter, since the fault
it guards against aborts the process, under an address-space limit where an allocation must fail."""

import os
import subprocess
import sys
import textwrap

import pytest

pytest.importorskip("numpy", reason="numpy is not installed")

CHILD_SECONDS = 60
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")
ROWS = "[ZORV-BIND-TYPE-MISMATCH] upsert_many rows must be a list of point objects ({id, vector, \u2026payload})"

PRELUDE = """
import resource

import numpy as np
import pyzorv

def limit_memory(extra=1 << 30):
    # What the process maps now, and one GiB more: an allocation beyond that fails for real.
    with open("/proc/self/status") as status:
        mapped = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
    resource.setrlimit(resource.RLIMIT_AS, (mapped + extra, resource.getrlimit(resource.RLIMIT_AS)[1]))

class Endless:
    # A sequence whose length is as large as a length can be, and which holds nothing.
    def __len__(self):
        return 2**63 - 1

    def __getitem__(self, index):
        raise IndexError(index)

def huge_view(dtype):
    return np.broadcast_to(dtype(0.5), (2**40,))

client = pyzorv.Client("http://127.0.0.1:9")
"""

CASES = {
    "range_rows": ("client.upsert_many('c', range(10**12))", "ZorvValidationError " + ROWS),
    "int_row": ("client.upsert_many('c', [{'id': 1}, 5])", "ZorvValidationError " + ROWS),
    "endless_len": ("client.upsert_many('c', Endless()).results", "[]"),
    "bind_view": ("pyzorv.bind('QUERY :v FROM c LIMIT 1', {'v': huge_view(np.float32)})", "MemoryError "),
    "stmt_bind_view": ("pyzorv.parse('QUERY :v FROM c LIMIT 1')[0].bind({'v': huge_view(np.float64)})",
                       "MemoryError "),
    "bind_large_array": ("pyzorv.bind('QUERY :v FROM c LIMIT 1', {'v': np.full(50_000_000, 0.123456, np.float32)})",
                         "MemoryError "),
}


@pytest.mark.parametrize("case", CASES)
def test_native_failure_is_a_python_exception(case):
    call, expected = CASES[case]
    body = PRELUDE + textwrap.dedent(f"""
        limit_memory()
        try:
            print(repr({call}))
        except BaseException as error:
            print(type(error).__name__, error)
    """)
    if SANITIZED and expected.startswith("MemoryError"):
        pytest.skip("AddressSanitizer's operator new reports an allocation it cannot serve and aborts; "
                    "it never throws std::bad_alloc")
    done = subprocess.run([sys.executable, "-c", body], capture_output=True, text=True, timeout=CHILD_SECONDS,
                          env={**os.environ, "OPENBLAS_NUM_THREADS": "1"})
    assert (done.returncode, done.stdout.strip(), done.stderr) == (0, expected.strip(), "")
