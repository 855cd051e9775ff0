#!/usr/bin/env python3
"""Puts one developer-style fault at a time into a copy of the tree and runs the suite against it.

A fault is a comparison flipped or loosened, `&&` for `||`, a `!` dropped, a constant off by one,
`+` for `-`, or a call statement dropped. Sites are drawn at random (the seed makes a sample
repeatable, a new seed makes a fresh one) from the C++ files under the given folders, outside
comments, string, character and raw string literals and preprocessor lines.

The tree itself is never written: the sample copies the checkout (its files known to git, as they
are now) into a temporary folder, builds it there in a Release build folder of its own, and runs
the whole suite once without a fault; a failing clean suite ends the sample, since every fault
would then look caught. Each fault is then written into its file in the copy, the build is brought
up to date and the suite runs until its first failure; the file is then restored.

Each fault ends in one of:
  caught    a test failed
  MISSED    the suite passed: a gap in the tests or a change that alters nothing (judge by hand)
  TIMEOUT   a test or the whole suite ran out of time; never counted as caught
  rejected  the build failed; shown and counted, not part of the rate
After each fault the script ends every process the run left behind (it is their subreaper, so a
process that left its session or its parent is still found) and names the fault that left them,
and puts back a device (/dev/null, /dev/full, /dev/zero) a fault replaced with a file.

A missed fault judged equivalent (it changes nothing a user can observe) is listed by its id in
the file given with --equivalent, one a line, `#` starting a comment; the rate is then shown over
the faults that are not equivalent, with the equivalents apart.

--tests REGEX runs only the tests whose names match (ctest -R), the clean run and every fault's.
It is sound only for faults in code that no other test's binary links or runs: a fault outside
those tests' reach would be reported MISSED though the whole suite might catch it.

usage: tools/fault_sample.py [--seed N] [--count N] [--each] [--jobs N] [--equivalent FILE]
                             [--keep] [--list] [--tests REGEX] FOLDER...
"""
import argparse
import ctypes
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile

FLIPS = [
    (r" < ", " <= "), (r" <= ", " < "), (r" > ", " >= "), (r" >= ", " > "),
    (r" == ", " != "), (r" != ", " == "), (r" && ", " || "), (r" \|\| ", " && "),
    (r" \+ ", " - "), (r" - ", " + "), (r"\(!", "("),
]
NUMBER = re.compile(r"(?<![\w.'])(\d+)(?![\w.'])")
CALL_STATEMENT = re.compile(r"^\s*[A-Za-z_][\w:.>-]*\(.*\);\s*(//.*)?$")
RAW_OPEN = re.compile(r'(?<![\w])(?:u8|u|U|L)?R"([^()\\\s"]{0,16})\(')
MAX_JOBS = 4
TEST_TIMEOUT = 180
SUITE_TIMEOUT = 1800


def code_mask(text):
    """One flag per character of the text: true where it is code, false inside a comment, a
    string, character or raw string literal (the quotes and delimiters included)."""
    mask = [True] * len(text)
    i, n = 0, len(text)

    def blank(a, b):
        for k in range(a, min(b, n)):
            mask[k] = False

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            blank(i, end)
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            blank(i, end)
            i = end
        elif c == "R" or (c in "uUL" and "R\"" in text[i:i + 4]):
            m = RAW_OPEN.match(text, i) if i == 0 or not is_word(text[i - 1]) else None
            if m:
                close = ")" + m.group(1) + '"'
                end = text.find(close, m.end())
                end = n if end < 0 else end + len(close)
                blank(i, end)
                i = end
            else:
                i = skip_word(text, i)
        elif c == '"' or (c == "'" and not digit_separator(text, i)):
            end = i + 1
            while end < n and text[end] != c and text[end] != "\n":
                end += 2 if text[end] == "\\" else 1
            blank(i, end + 1)
            i = end + 1
        elif is_word(c):
            i = skip_word(text, i)
        else:
            i += 1
    return mask


def is_word(c):
    """Whether the character can be part of a name or a number."""
    return c.isalnum() or c == "_"


def skip_word(text, i):
    """The index after the name or number that starts at i (digit separators included)."""
    while i < len(text) and (is_word(text[i]) or (text[i] == "'" and digit_separator(text, i))):
        i += 1
    return i


def digit_separator(text, i):
    """Whether the quote at i separates the digits of a number such as 1'000 or 0xFF'FF."""
    k = i
    while k > 0 and is_word(text[k - 1]):
        k -= 1
    return k < i and text[k].isdigit() and i + 1 < len(text) and is_word(text[i + 1])


def sites_of(path):
    """Every (path, line number, start, end, replacement, label) a fault could take in a file."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    mask = code_mask(text)
    found, offset = [], 0
    for n, line in enumerate(text.split("\n")):
        flags = mask[offset:offset + len(line)]
        offset += len(line) + 1
        stripped = line.strip()
        first = len(line) - len(line.lstrip())
        if not stripped or (flags[first] and stripped.startswith("#")):
            continue
        if "static_assert" in line:
            continue
        for pattern, repl in FLIPS:
            for m in re.finditer(pattern, line):
                if all(flags[m.start():m.end()]):
                    found.append((path, n, m.start(), m.end(), repl, "operator"))
        for m in NUMBER.finditer(line):
            if all(flags[m.start():m.end()]):
                found.append((path, n, m.start(), m.end(), str(int(m.group(1)) + 1), "constant"))
        code_end = max((k + 1 for k, f in enumerate(flags) if f and not line[k].isspace()),
                       default=0)
        whole = flags[first] and CALL_STATEMENT.match(line[:code_end])
        if whole and not stripped.startswith("return"):
            found.append((path, n, 0, len(line), "", "call dropped"))
    return found


def all_sites(root, folders):
    """The sites of every C++ file under the folders (relative to root), in a stable order."""
    sites = []
    for folder in folders:
        for top, _, files in sorted(os.walk(os.path.join(root, folder))):
            for name in sorted(files):
                if name.endswith((".cpp", ".h")):
                    path = os.path.relpath(os.path.join(top, name), root)
                    sites.extend(sites_of(os.path.join(root, path)))
    return [(os.path.relpath(s[0], root),) + s[1:] for s in sites]


def fault_id(site):
    """A name for the fault that stays the same from one sample to the next."""
    path, n, start, _, repl, label = site
    return f"{path}:{n + 1}:{start + 1}:{label}:{repl.strip() or 'dropped'}"


def faulty_line(root, site):
    """The line as it is and as the fault makes it, without writing anything."""
    path, n, start, end, repl, _ = site
    with open(os.path.join(root, path), encoding="utf-8") as f:
        line = f.read().split("\n")[n]
    return line, line[:start] + repl + line[end:]


def apply(root, site):
    """Writes the fault into its file in the copy; returns the file's original text."""
    path, n, start, end, repl, _ = site
    full = os.path.join(root, path)
    with open(full, encoding="utf-8") as f:
        text = f.read()
    lines = text.split("\n")
    lines[n] = lines[n][:start] + repl + lines[n][end:]
    with open(full, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    return text


def run(cmd, cwd=None, timeout=None):
    """The status and output of a command run quietly in a session of its own (None as the
    status when it ran out of time), so a fault that signals its process group cannot reach this
    script. The output goes through a file, never a pipe, so a process left behind that holds it
    cannot keep the command from ending."""
    with tempfile.TemporaryFile(mode="w+") as out:
        p = subprocess.Popen(cmd, cwd=cwd, stdout=out, stderr=subprocess.STDOUT,
                             start_new_session=True)
        try:
            status = p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
            status = None
        out.seek(0)
        return status, out.read()


def become_subreaper():
    """Makes this script the parent of every orphan its runs leave, wherever they went."""
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_CHILD_SUBREAPER = 36
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit("fault_sample: cannot become the subreaper of the runs")


def children():
    """The pids of this script's living children, read from /proc."""
    me, found = os.getpid(), []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == me and fields[0] != "Z":
            found.append(int(entry))
    return found


def end_leftovers():
    """Kills every process a run left behind, and their own children as they fall to this
    script; returns a description of each one it ended."""
    ended = []
    for _ in range(100):
        pids = children()
        if not pids:
            break
        for pid in pids:
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    name = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
                os.kill(pid, signal.SIGKILL)
                ended.append(f"{pid} {name[:80]}")
            except OSError:
                pass
        reap()
    reap()
    return ended


def reap():
    """Collects the exit of every child that has ended, so none stays a zombie."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


# Devices the suite writes to as root: a fault that takes a device for a file can rename a file
# over one of them, which would break every later run on the machine.
DEVICES = {"/dev/null": (1, 3), "/dev/full": (1, 7), "/dev/zero": (1, 5)}


def restore_devices():
    """Puts back any device a fault replaced; returns the names of those it put back."""
    restored = []
    for path, (major, minor) in DEVICES.items():
        try:
            st = os.lstat(path)
            if stat.S_ISCHR(st.st_mode) and st.st_rdev == os.makedev(major, minor):
                continue
            os.unlink(path)
        except FileNotFoundError:
            pass
        os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(major, minor))
        os.chmod(path, 0o666)
        restored.append(path)
    return restored


def first_failure(output):
    """The name and kind of the first test that did not pass in ctest's output."""
    for line in output.split("\n"):
        m = re.search(r"Test +#\d+: (\S+) .*\*+(Failed|Timeout|Exception)", line)
        if m:
            return m.group(1), m.group(2)
    m = re.search(r"\d+ - (\S+) \((Failed|Timeout|Exception\w*|Not Run|SEGFAULT)\)", output)
    return (m.group(1), m.group(2)) if m else ("?", "Failed")


def copy_tree(source, keep):
    """A private copy of the checkout's files as they are now; returns its folder."""
    files = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                           cwd=source, check=True, capture_output=True).stdout.split(b"\0")
    root = tempfile.mkdtemp(prefix="fault-sample.")
    os.chmod(root, 0o755)  # some tests run the built tools as another user
    if keep:
        print(f"copy: {root}", flush=True)
    for name in files:
        name = name.decode()
        if not name or not os.path.lexists(os.path.join(source, name)):
            continue
        os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
        shutil.copy2(os.path.join(source, name), os.path.join(root, name), follow_symlinks=False)
    return root


def build(root, jobs):
    """Configures (once) and brings up to date the copy's Release build; returns its status,
    its output, and its folder."""
    folder = os.path.join(root, "build")
    if not os.path.isdir(folder):
        status, out = run(["cmake", "-S", root, "-B", folder, "-DCMAKE_BUILD_TYPE=Release",
                           "-DCORVEX_WERROR=ON"])
        if status != 0:
            return status, out, folder
    status, out = run(["cmake", "--build", folder, "-j", str(jobs)])
    return status, out, folder


def suite(folder, jobs, tests=None):
    """Runs the suite (or the tests matching tests) to its first failure; returns the outcome
    word and a detail."""
    only = ["-R", tests] if tests else []
    status, out = run(["ctest", "-j", str(jobs), "--stop-on-failure", "--timeout",
                       str(TEST_TIMEOUT)] + only, cwd=folder, timeout=SUITE_TIMEOUT)
    if status is None:
        return "TIMEOUT", f"the suite ran past {SUITE_TIMEOUT} s"
    if status == 0:
        return "MISSED", ""
    name, kind = first_failure(out)
    if kind == "Timeout":
        return "TIMEOUT", f"{name} ran past {TEST_TIMEOUT} s"
    return "caught", name


def after_run(fid):
    """Ends what a run left behind and puts back devices; prints what it found."""
    for line in end_leftovers():
        print(f"warning: {fid} left a process behind; ended: {line}", flush=True)
    replaced = restore_devices()
    if replaced:
        print(f"warning: {fid} replaced {', '.join(replaced)}; put back", flush=True)


def read_equivalents(path):
    """The ids of the faults judged equivalent, from a file of one id a line."""
    if not path:
        return set()
    with open(path, encoding="utf-8") as f:
        return {line.split("#", 1)[0].strip() for line in f} - {""}


def draw(sites, folders, count, each, seed):
    """The faults to try, in order: count at random over all folders, or count from each."""
    rng = random.Random(seed)
    if not each:
        chosen = list(sites)
        rng.shuffle(chosen)
        return [chosen]
    groups = []
    for folder in folders:
        prefix = os.path.normpath(folder) + os.sep
        group = [s for s in sites if s[0].startswith(prefix)]
        rng.shuffle(group)
        groups.append(group)
    return groups


def part_of(path, folders):
    """The folder argument a file was drawn from."""
    for folder in folders:
        if path.startswith(os.path.normpath(folder) + os.sep):
            return os.path.normpath(folder)
    return "?"


def report(results, folders, equivalents):
    """Prints the tallies, for each folder and in all, with the equivalents apart."""
    parts = [os.path.normpath(f) for f in folders]
    for name in parts + ["all"]:
        rows = [r for r in results if name == "all" or part_of(r[0], folders) == name]
        if not rows or (name == "all" and len(parts) == 1):
            continue
        tally = {w: sum(1 for r in rows if r[1] == w) for w in
                 ("caught", "MISSED", "TIMEOUT", "rejected")}
        equivalent = sum(1 for r in rows if r[1] == "MISSED" and r[2] in equivalents)
        judged = len(rows) - tally["rejected"] - equivalent
        rate = f"{100 * tally['caught'] / judged:.0f} %" if judged else "-"
        print(f"{name}: {tally['caught']} caught of {judged} not equivalent ({rate}); "
              f"{tally['MISSED'] - equivalent} missed, {equivalent} missed and judged "
              f"equivalent, {tally['TIMEOUT']} timed out, {tally['rejected']} rejected by the "
              f"build")


def sample(args, root, equivalents):
    """Tries the faults in the copy; returns (path, outcome, id) for each."""
    sites = all_sites(root, args.folders)
    results = []
    for group in draw(sites, args.folders, args.count, args.each, args.seed):
        tried = 0
        for site in group:
            if tried == args.count:
                break
            fid = fault_id(site)
            before, after = faulty_line(root, site)
            text = apply(root, site)
            try:
                status, out, folder = build(root, args.jobs)
                if status != 0:
                    word, detail = "rejected", "the build failed"
                else:
                    tried += 1
                    word, detail = suite(folder, args.jobs, args.tests)
                    after_run(fid)
            finally:
                with open(os.path.join(root, site[0]), "w", encoding="utf-8") as f:
                    f.write(text)
            if word == "MISSED" and fid in equivalents:
                detail = "judged equivalent"
            print(f"{word} {fid}: {before.strip()}  ->  {after.strip()}  {detail}", flush=True)
            results.append((site[0], word, fid))
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=20, help="faults that build, to try")
    parser.add_argument("--each", action="store_true", help="draw --count from each folder")
    parser.add_argument("--jobs", type=int, default=MAX_JOBS, choices=range(1, MAX_JOBS + 1))
    parser.add_argument("--equivalent", help="file of the ids of faults judged equivalent")
    parser.add_argument("--keep", action="store_true", help="keep the copy (its path is shown)")
    parser.add_argument("--list", action="store_true", help="print the faults, run nothing")
    parser.add_argument("--tests", help="run only the tests matching this ctest -R regex")
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args()
    source = subprocess.run(["git", "rev-parse", "--show-toplevel"], check=True,
                            capture_output=True, text=True).stdout.strip()
    args.folders = [os.path.relpath(os.path.abspath(f), source) for f in args.folders]
    equivalents = read_equivalents(args.equivalent)
    if args.list:
        for group in draw(all_sites(source, args.folders), args.folders, args.count, args.each,
                          args.seed):
            for site in group[:args.count]:
                before, after = faulty_line(source, site)
                print(f"{fault_id(site)}: {before.strip()}  ->  {after.strip()}")
        return 0
    become_subreaper()
    root = copy_tree(source, args.keep)
    try:
        status, out, folder = build(root, args.jobs)
        if status != 0:
            sys.stdout.write(out)
            print("the clean tree does not build; no sample taken")
            return 1
        word, detail = suite(folder, args.jobs, args.tests)
        after_run("the clean suite")
        if word != "MISSED":
            print(f"the clean suite does not pass ({word}: {detail}); no sample taken")
            return 1
        report(sample(args, root, equivalents), args.folders, equivalents)
    finally:
        end_leftovers()
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
