#!/usr/bin/env python3
"""raro-rev where the system gives no thread: every pack command still does its work, or stops
with one line, and leaves no temporary file behind.

The tool runs under a seccomp filter that fails every thread start with EAGAIN (clone with
CLONE_THREAD; clone3 answers ENOSYS, so that the C library falls back to clone), as
`prlimit --nproc=1` does for a user who has used up his processes. RLIMIT_NPROC holds no process
of root, who runs the tests here; the filter holds everyone, and Wine with raro-rev.exe as well.

Usage: no_threads_test.py TOOL GATE_MODULE [EMULATOR...]   (the emulator runs TOOL, e.g. wine;
GATE_MODULE is tests/tool/gate_module.cpp's, which holds a rebuild inside its call)
"""
import ctypes
import os
import platform
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

EAGAIN, ENOSYS = 11, 38
CLONE_THREAD = 0x00010000
# (audit arch, clone, clone3) of the machine's own calls and of the i386 ones 32-bit Wine makes.
ARCHES = {
    "x86_64": [(0xC000003E, 56, 435), (0x40000003, 120, 435)],
    "aarch64": [(0xC00000B7, 220, 435)],
}


def no_thread_filter():
    """A seccomp program that fails thread starts and allows every other call."""
    ld_abs, jeq, jset, ret = 0x20, 0x15, 0x45, 0x06
    ret_errno, ret_allow = 0x00050000, 0x7FFF0000

    def stmt(code, k):
        return struct.pack("HBBI", code, 0, 0, k)

    def jump(code, k, jt, jf):
        return struct.pack("HBBI", code, jt, jf, k)

    program = []
    for audit, clone, clone3 in ARCHES[platform.machine()]:
        program += [
            stmt(ld_abs, 4), jump(jeq, audit, 0, 7),      # seccomp_data.arch
            stmt(ld_abs, 0),                              # seccomp_data.nr
            jump(jeq, clone3, 0, 1), stmt(ret, ret_errno | ENOSYS),
            jump(jeq, clone, 0, 3),
            stmt(ld_abs, 16), jump(jset, CLONE_THREAD, 0, 1),  # the low word of the flags
            stmt(ret, ret_errno | EAGAIN),
        ]
    program.append(stmt(ret, ret_allow))
    return program


def install_filter():
    """In the child, before the exec: from here on this process and its children get no thread."""
    program = no_thread_filter()
    code = ctypes.create_string_buffer(b"".join(program))

    class SockFprog(ctypes.Structure):
        _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.c_void_p)]

    fprog = SockFprog(len(program), ctypes.addressof(code))
    libc = ctypes.CDLL(None, use_errno=True)
    pr_set_no_new_privs, pr_set_seccomp, seccomp_mode_filter = 38, 22, 2
    if libc.prctl(pr_set_no_new_privs, 1, 0, 0, 0) != 0 or \
            libc.prctl(pr_set_seccomp, seccomp_mode_filter, ctypes.byref(fprog), 0, 0) != 0:
        os._exit(126)


def run(argv, cwd, threads=False):
    done = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          preexec_fn=None if threads else install_filter, timeout=240)
    return done.returncode, done.stdout.decode("utf-8", "replace").replace("\r\n", "\n"), \
        done.stderr.decode("utf-8", "replace").replace("\r\n", "\n")


def le32(*words):
    return b"".join(struct.pack("<I", w) for w in words)


def write_raw_pack(folder, count):
    """A pack of `count` raw resources and a replacement file for each (other bytes)."""
    index = [b"NO-THREADS-TEST-PACK", le32(count)]
    data = []
    offset = 0
    os.makedirs(os.path.join(folder, "CHS"), exist_ok=True)
    for i in range(count):
        body = b"resource %d\n" % i
        place = offset << 30 | len(body)
        index.append(le32(0x1000 + i, 0xBEEF0000 + i, 0, place >> 32, place & 0xFFFFFFFF))
        data.append(body)
        offset += len(body)
        with open(os.path.join(folder, "CHS", "big-%08Xh-un" % i), "wb") as f:
            f.write(b"replaced %d\n" % i)
    with open(os.path.join(folder, "big.idx"), "wb") as f:
        f.write(b"".join(index))
    with open(os.path.join(folder, "big.dat"), "wb") as f:
        f.write(b"".join(data))


def interrupt_inside_the_call(tool, gate_module, work):
    """With both thread starts of a rebuild refused (the replacement-file lookup of 3000 entries,
    the reader of the entry numbers), an interrupt inside the call still ends the run and undoes
    it: the interrupts were taken up again after the refused starts."""
    with open(os.path.join(work, "gate-module"), "w") as f:
        f.write(os.path.join(os.path.dirname(tool), "Raro_REV.so"))
    shutil.copy(os.path.join(work, "big.dat"), os.path.join(work, "big-gate.dat"))
    size = os.path.getsize(os.path.join(work, "big-gate.dat"))
    process = subprocess.Popen([tool, "rebuild", "--module", gate_module, "big.idx",
                                "big-gate.dat", ".", "big", "gate.idx", "big-gate.dat"],
                               cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, preexec_fn=install_filter)
    failures = []
    deadline = time.time() + 60
    while not os.path.exists(os.path.join(work, "gate-entered")) and time.time() < deadline and \
            process.poll() is None:
        time.sleep(0.02)
    if not os.path.exists(os.path.join(work, "gate-entered")):
        process.kill()
        return ["the rebuild through the gate module never entered the call: " +
                process.communicate()[1].decode("utf-8", "replace")]
    process.send_signal(signal.SIGINT)
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        failures.append("an interrupt inside the call did not end the rebuild: the interrupts "
                        "stayed held after a thread start was refused")
        open(os.path.join(work, "gate-open"), "w").close()
        process.wait(timeout=60)
    err = process.stderr.read().decode("utf-8", "replace")
    process.stderr.close()
    if process.returncode not in (130, -signal.SIGINT):
        failures.append("the interrupted rebuild ended with status %d: %s" %
                        (process.returncode, err))
    if os.path.exists(os.path.join(work, "gate.idx")):
        failures.append("the interrupted rebuild wrote gate.idx")
    if os.path.getsize(os.path.join(work, "big-gate.dat")) != size:
        failures.append("the interrupted rebuild left big-gate.dat grown: " + err)
    return failures


def write_behind(tool, emulator, work):
    """Replacements of 12 MiB in all: the data file's new bytes are handed to the disk during the
    call, on a thread of their own (threads) or in the progress callback (none); either way the
    rebuild verifies and its data file is the same bytes."""
    failures = []
    wide = os.path.join(work, "wide")
    count, size = 6, 2 << 20
    index = [b"NO-THREADS-TEST-PACK", le32(count)]
    os.makedirs(os.path.join(wide, "CHS"))
    data = b""
    for i in range(count):
        body = b"resource %d\n" % i
        place = len(data) << 30 | len(body)
        index.append(le32(0x2000 + i, 0xCAFE0000 + i, 0, place >> 32, place & 0xFFFFFFFF))
        data += body
        with open(os.path.join(wide, "CHS", "wide-%08Xh-un" % i), "wb") as f:
            f.write(bytes([0x41 + i]) * size)
    with open(os.path.join(wide, "wide.idx"), "wb") as f:
        f.write(b"".join(index))
    with open(os.path.join(wide, "wide.dat"), "wb") as f:
        f.write(data)
    made = []
    for threads in (True, False):
        what = "with threads" if threads else "without threads"
        name = "threads" if threads else "none"
        shutil.copy(os.path.join(wide, "wide.dat"), os.path.join(wide, name + ".dat"))
        status, _, err = run(emulator + [tool, "rebuild", "--quiet", "wide.idx", name + ".dat",
                                         ".", "wide", name + ".idx", name + ".dat"], wide,
                             threads=threads)
        if status != 0:
            failures.append("a rebuild of 12 MiB %s: status %d: %s" % (what, status, err.strip()))
            continue
        status, out, err = run(emulator + [tool, "verify", name + ".idx", name + ".dat", ".",
                                           "wide"], wide, threads=True)
        if status != 0:
            failures.append("a rebuild of 12 MiB %s does not verify: %s%s" % (what, out, err))
        with open(os.path.join(wide, name + ".dat"), "rb") as f:
            made.append(f.read())
    if len(made) == 2 and (made[0] != made[1] or len(made[0]) != len(data) + count * size):
        failures.append("the rebuilds of 12 MiB with and without threads wrote different data")
    shutil.rmtree(wide, ignore_errors=True)
    return failures


def near_miss_in_a_large_folder(tool, emulator, work):
    """A name no entry reads among 3000 that they do is found whether the folder is listed beside
    the lookups of the names (threads) or after them (none): the same refusal, nothing written."""
    failures = []
    stray = os.path.join(work, "CHS", "big-00000005h")  # entry 5 is raw: it reads ...h-un
    with open(stray, "wb") as f:
        f.write(b"misnamed\n")
    shutil.copy(os.path.join(work, "big.dat"), os.path.join(work, "big-stray.dat"))
    size = os.path.getsize(os.path.join(work, "big-stray.dat"))
    try:
        for threads in (True, False):
            status, _, err = run(emulator + [tool, "rebuild", "big.idx", "big-stray.dat", ".", "big",
                                             "stray.idx", "big-stray.dat", "--quiet"], work,
                                 threads=threads)
            line = "  'big-00000005h': entry 5 reads 'big-00000005h-un' (a raw resource's name " \
                "ends in '-un')\n"
            what = "with threads" if threads else "without threads"
            if status != 1 or "1 file in" not in err or line not in err:
                failures.append("a near-miss name among 3000 %s: status %d, %s" %
                                (what, status, err.strip()))
            if os.path.exists(os.path.join(work, "stray.idx")) or \
                    os.path.getsize(os.path.join(work, "big-stray.dat")) != size:
                failures.append("a near-miss name among 3000 %s: something was written" % what)
    finally:
        os.remove(stray)
    return failures


def main():
    tool, gate_module, emulator = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), \
        sys.argv[3:]
    examples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
    failures = []
    work = tempfile.mkdtemp(prefix="raro-no-threads-")
    try:
        # The filter must hold, or nothing below shows anything.
        status, _, _ = run([sys.executable, "-c", "import threading\n"
                            "t = threading.Thread(target=print)\nt.start()"], work)
        if status == 0:
            sys.exit("no_threads_test: the filter let a thread start; the test would prove nothing")

        for name in ("ui.idx", "ui.dat"):
            shutil.copy(os.path.join(examples, name), work)
        shutil.copytree(os.path.join(examples, "CHS"), os.path.join(work, "CHS"))
        write_raw_pack(work, 3000)
        shutil.copy(os.path.join(work, "ui.dat"), os.path.join(work, "small.dat"))
        shutil.copy(os.path.join(work, "big.dat"), os.path.join(work, "big-quiet.dat"))
        shutil.copy(os.path.join(work, "big.dat"), os.path.join(work, "big-numbers.dat"))
        numbers = lambda n: "".join("%d\n" % i for i in range(n))
        # (what, arguments, lines standard output must hold)
        cases = [
            ("rebuild, entry numbers passed on",
             ["rebuild", "ui.idx", "small.dat", ".", "ui", "small.idx", "small.dat"],
             [numbers(12), "rebuilt 12 entries in ", "  new index:  small.idx\n"]),
            ("rebuild --quiet of 3000 entries",
             ["rebuild", "big.idx", "big-quiet.dat", ".", "big", "quiet.idx", "big-quiet.dat",
              "--quiet"],
             ["rebuilt 3000 entries in ", "  replaced:   3000 (0 LZO, 3000 raw)\n"]),
            ("rebuild of 3000 entries, entry numbers passed on",
             ["rebuild", "big.idx", "big-numbers.dat", ".", "big", "numbers.idx",
              "big-numbers.dat"],
             [numbers(3000), "rebuilt 3000 entries in "]),
            ("verify", ["verify", "quiet.idx", "big-quiet.dat", ".", "big"], ["verify: passed"]),
            ("compact", ["compact", "quiet.idx", "big-quiet.dat", "small-quiet.idx",
                         "small-quiet.dat"], ["compacted 3000 records"]),
            ("extract", ["extract", "numbers.idx", "big-numbers.dat", "again", "big"], []),
            ("list", ["list", "big.idx"], ["total: 3000 records"]),
        ]
        for what, args, expected in cases:
            status, out, err = run(emulator + [tool] + args, work)
            if status != 0:
                failures.append("%s: exit status %d with no thread to be had: %s" %
                                (what, status, err.strip()))
                continue
            for text in expected:
                if text not in out:
                    failures.append("%s: standard output lacks %r:\n%s" % (what, text[:60], out[-400:]))
        again = os.path.join(work, "again", "CHS")
        if os.path.isdir(again) and len(os.listdir(again)) != 3000:
            failures.append("extract wrote %d files, not 3000" % len(os.listdir(again)))
        left = [n for n in os.listdir(work) if "raro-rev-tmp" in n]
        if left:
            failures.append("temporary files left behind: %s" % ", ".join(left))
        failures += near_miss_in_a_large_folder(tool, emulator, work)
        failures += write_behind(tool, emulator, work)
        if not emulator:
            failures += interrupt_inside_the_call(tool, gate_module, work)
        # What was written is a whole pack, as a run with threads sees it.
        status, out, err = run(emulator + [tool, "verify", "numbers.idx", "big-numbers.dat", ".",
                                           "big"], work, threads=True)
        if status != 0:
            failures.append("the pack rebuilt without threads does not verify: " + out + err)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for line in failures:
        print("no_threads_test: " + line, file=sys.stderr)
    if failures:
        sys.exit(1)
    print("no_threads_test: rebuild (numbers passed on and --quiet, 12 and 3000 entries), verify, "
          "compact, extract and list work with no thread to be had, and leave nothing behind")


if __name__ == "__main__":
    main()
