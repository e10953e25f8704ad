"""Shows a build's progress while it runs: reads the build's output on stdin, keeps all of it in the
log file named by the first argument ("-" for stdout), and prints the build's own step counter
("[n/N]") at most every few seconds to stdout, or to the file descriptor given third: on one
updating line on a terminal, else as a line each time.

    cmake --build build/cpp 2>&1 | python3 scripts/progress.py build/logs/cpp-build.log "C++ build"
    cmake --build build/cpp 2>&1 | python3 scripts/progress.py - "C++ build" 3
"""

import os

import re
import sys
import time

STEP = re.compile(r"^\[(\d+)/(\d+)\]")
EVERY_S = 5.0


def main():
    log_path = sys.argv[1]
    label = sys.argv[2] if len(sys.argv) > 2 else "build"
    out = os.fdopen(int(sys.argv[3]), "w", closefd=False) if len(sys.argv) > 3 else sys.stdout
    tty = out.isatty()
    start = time.monotonic()
    shown_at = 0.0
    last = None
    log_file = sys.stdout if log_path == "-" else open(log_path, "a", encoding="utf-8", errors="replace")
    with log_file as log:
        for line in sys.stdin.buffer:
            text = line.decode("utf-8", errors="replace")
            log.write(text)
            match = STEP.match(text.lstrip())
            if not match:
                continue
            last = f"{label}: [{match.group(1)}/{match.group(2)}] {int(time.monotonic() - start)} s"
            now = time.monotonic()
            if now - shown_at >= EVERY_S:
                shown_at = now
                show(out, last, tty)
        log.flush()
    if tty and last is not None:
        out.write("\r\033[K")
        out.flush()


def show(out, text, tty):
    if tty:
        out.write("\r\033[K" + text)
    else:
        out.write(text + "\n")
    out.flush()


if __name__ == "__main__":
    main()
