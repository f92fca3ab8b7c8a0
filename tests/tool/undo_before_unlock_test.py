#!/usr/bin/env python3
"""An exception that reaches raro-rev's main in the middle of a rebuild: the data file is cut
back while the rebuild still holds its lock, so that no other command can start writing into it
in between and lose its bytes to the cut.

The gate module (tests/tool/gate_module.cpp) passes the call on to the real module and then
throws an exception the tool does not expect. The order of the tool's calls is read with strace:
the cut of the data file (ftruncate, or truncate by name) must come before the close of the
descriptor that holds its lock.

Usage: undo_before_unlock_test.py TOOL GATE_MODULE MODULE
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile


def main():
    tool, gate, module = (os.path.abspath(a) for a in sys.argv[1:4])
    strace = shutil.which("strace")
    if strace is None or subprocess.run([strace, "-o", os.devnull, "true"],
                                        capture_output=True).returncode != 0:
        print("undo_before_unlock_test: strace is not installed or may not trace here; skipped")
        sys.exit(77)
    # LeakSanitizer cannot run under a tracer; the sanitizer builds' other checks still do.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    examples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
    work = tempfile.mkdtemp(prefix="raro-undo-order-")
    failures = []
    try:
        for name in ("ui.idx", "ui.dat"):
            shutil.copy(os.path.join(examples, name), work)
        shutil.copytree(os.path.join(examples, "CHS"), os.path.join(work, "CHS"))
        shutil.copy(os.path.join(work, "ui.dat"), os.path.join(work, "out.dat"))
        size = os.path.getsize(os.path.join(work, "out.dat"))
        with open(os.path.join(work, "gate-module"), "w") as f:
            f.write(module)
        for name in ("gate-open", "gate-throw"):
            open(os.path.join(work, name), "w").close()
        trace = os.path.join(work, "trace.txt")
        done = subprocess.run(
            [strace, "-f", "-qq", "-o", trace, "-e",
             "trace=open,openat,flock,close,ftruncate,truncate", tool, "rebuild", "--quiet",
             "--module", gate, "ui.idx", "out.dat", ".", "ui", "out.idx", "out.dat"],
            cwd=work, stdin=subprocess.DEVNULL, capture_output=True, timeout=120, env=env)
        err = done.stderr.decode("utf-8", "replace")
        if done.returncode != 1 or "raro-rev: the gate module threw" not in err:
            failures.append("the rebuild ended with %d, not 1 and the exception's line: %s" %
                            (done.returncode, err))
        if os.path.getsize(os.path.join(work, "out.dat")) != size:
            failures.append("out.dat was not cut back to its %d bytes" % size)
        if os.path.exists(os.path.join(work, "out.idx")):
            failures.append("out.idx was written")
        left = [n for n in os.listdir(work) if "raro-rev-tmp" in n]
        if left:
            failures.append("temporary files left behind: " + ", ".join(left))

        lines = open(trace, encoding="utf-8", errors="replace").read().splitlines()
        opened = {}  # descriptor -> (name, flags) of its last open
        lock_fd = cut_at = unlock_at = None
        for at, line in enumerate(lines):
            m = re.search(r'open(?:at)?\((?:AT_FDCWD, )?"([^"]*)", ([A-Z_|]+)[^)]*\)\s*=\s*(\d+)', line)
            if m:
                opened[int(m.group(3))] = (os.path.basename(m.group(1)), m.group(2))
                continue
            m = re.search(r'flock\((\d+), LOCK_EX\|LOCK_NB\)\s*=\s*0', line)
            if m and opened.get(int(m.group(1)), ("",))[0] == "out.dat":
                lock_fd = int(m.group(1))
                continue
            m = re.search(r'ftruncate\((\d+), %d\)\s*=\s*0' % size, line)
            if m and lock_fd is not None and opened.get(int(m.group(1)), ("",))[0] == "out.dat":
                cut_at = at if cut_at is None else cut_at
                continue
            if re.search(r'truncate\("[^"]*out\.dat", %d\)\s*=\s*0' % size, line) and cut_at is None:
                cut_at = at
                continue
            m = re.search(r'close\((\d+)\)', line)
            if m and lock_fd is not None and int(m.group(1)) == lock_fd and unlock_at is None:
                unlock_at = at
        if lock_fd is None:
            failures.append("the trace shows no lock of out.dat")
        elif cut_at is None:
            failures.append("the trace shows no cut of out.dat back to %d bytes" % size)
        elif unlock_at is not None and unlock_at < cut_at:
            failures.append("the lock of out.dat went (line %d of the trace) before the file was "
                            "cut back (line %d)" % (unlock_at + 1, cut_at + 1))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for line in failures:
        print("undo_before_unlock_test: " + line, file=sys.stderr)
    if failures:
        sys.exit(1)
    print("undo_before_unlock_test: an exception in main's way cut the data file back under its lock")


if __name__ == "__main__":
    main()
