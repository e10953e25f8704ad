"""Shows a build's progress while it runs: reads the build's output on stdin, keeps all of it in the
log file named by the first argument, and prints the build's own step counter ("[n/N]") at most
every few seconds, on one updating line on a terminal, else as a line each time.

    cmake --build build/cpp 2>&1 | python3 scripts/progress.py build/logs/cpp-build.log "C++ build"
"""

import re
import sys
import time

STEP = re.compile(r"^\[(\d+)/(\d+)\]")
EVERY_S = 5.0


def main():
    log_path = sys.argv[1]
    label = sys.argv[2] if len(sys.argv) > 2 else "build"
    tty = sys.stdout.isatty()
    start = time.monotonic()
    shown_at = 0.0
    last = None
    with open(log_path, "a", encoding="utf-8", errors="replace") as log:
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
                show(last, tty)
        log.flush()
    if tty and last is not None:
        sys.stdout.write("\r\033[K")
        sys.stdout.flush()


def show(text, tty):
    if tty:
        sys.stdout.write("\r\033[K" + text)
    else:
        sys.stdout.write(text + "\n")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
