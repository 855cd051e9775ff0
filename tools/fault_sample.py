#!/usr/bin/env python3
"""Puts one developer-style fault at a time into the tree and runs the suite against it.

A fault is a comparison flipped or loosened, `&&` for `||`, a `!` dropped, a constant off by one,
`+` for `-`, or a call statement dropped. Sites are drawn at random (the seed makes a sample
repeatable, a new seed makes a fresh one) from the C++ files under the given folders, outside
comments and string literals. Each fault is written into its file, the build is brought up to
date, and the Release suite runs until its first failure; the file is then restored. A fault the
build rejects is skipped and another drawn; a device the suite writes to (/dev/null, /dev/full)
that a fault replaced with a file is put back at once, with a warning. Prints one line per fault and the share caught; a
missed fault is either a gap in the tests or a change that alters nothing (judge each by hand).

usage: tools/fault_sample.py [--seed N] [--count N] [--jobs N] [--build DIR] [--list] FOLDER...
"""
import argparse
import os
import random
import re
import signal
import stat
import subprocess
import sys

FLIPS = [
    (r" < ", " <= "), (r" <= ", " < "), (r" > ", " >= "), (r" >= ", " > "),
    (r" == ", " != "), (r" != ", " == "), (r" && ", " || "), (r" \|\| ", " && "),
    (r" \+ ", " - "), (r" - ", " + "), (r"\(!", "("),
]
NUMBER = re.compile(r"(?<![\w.])(\d+)(?![\w.'])")
CALL_STATEMENT = re.compile(r"^\s*[A-Za-z_][\w:.>-]*\(.*\);\s*$")


def code_spans(line):
    """The parts of a line outside string and character literals and a trailing comment."""
    spans, start, i, quote = [], 0, 0, None
    while i < len(line):
        c = line[i]
        if quote:
            if c == "\\":
                i += 1
            elif c == quote:
                quote, start = None, i + 1
        elif c in "\"'":
            spans.append((start, i))
            quote = c
        elif line.startswith("//", i):
            break
        i += 1
    if not quote:
        spans.append((start, i))
    return spans


def sites_of(path):
    """Every (path, line number, start, end, replacement, label) a fault could take in a file."""
    found = []
    in_block_comment = False
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for n, line in enumerate(lines):
        stripped = line.strip()
        if in_block_comment:
            in_block_comment = "*/" not in stripped
            continue
        if stripped.startswith("/*"):
            in_block_comment = "*/" not in stripped
            continue
        if not stripped or stripped.startswith(("//", "#", "*")) or "static_assert" in line:
            continue
        for a, b in code_spans(line):
            part = line[a:b]
            for pattern, repl in FLIPS:
                for m in re.finditer(pattern, part):
                    found.append((path, n, a + m.start(), a + m.end(), repl, "operator"))
            for m in NUMBER.finditer(part):
                value = int(m.group(1))
                found.append((path, n, a + m.start(), a + m.end(), str(value + 1), "constant"))
        if CALL_STATEMENT.match(line) and not stripped.startswith("return"):
            found.append((path, n, 0, len(line), "", "call dropped"))
    return found


def all_sites(folders):
    """The sites of every C++ file under the folders, in a stable order."""
    sites = []
    for folder in folders:
        for root, _, files in sorted(os.walk(folder)):
            for name in sorted(files):
                if name.endswith((".cpp", ".h")):
                    sites.extend(sites_of(os.path.join(root, name)))
    return sites


def apply(site):
    """Writes the fault into its file; returns the file's original text and the changed line."""
    path, n, start, end, repl, _ = site
    with open(path, encoding="utf-8") as f:
        text = f.read()
    lines = text.split("\n")
    before = lines[n]
    lines[n] = before[:start] + repl + before[end:]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    return text, before.strip(), lines[n].strip()


def run(cmd, cwd=None, timeout=None):
    """The status and output of a command run quietly in a session of its own (124 when it ran
    out of time), so that a fault that signals its own process group cannot reach this script."""
    p = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True, start_new_session=True)
    try:
        out, _ = p.communicate(timeout=timeout)
        return subprocess.CompletedProcess(cmd, p.returncode, out)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate()
        return subprocess.CompletedProcess(cmd, 124, "timed out\n")


# Devices the suite writes to as root: a fault that takes a device for a file can rename a file
# over one of them, which would break every later run on the machine.
DEVICES = {"/dev/null": (1, 3), "/dev/full": (1, 7), "/dev/zero": (1, 5)}


def restore_devices():
    """Puts back any device a fault replaced; returns the names of those it put back."""
    restored = []
    for path, (major, minor) in DEVICES.items():
        try:
            if stat.S_ISCHR(os.lstat(path).st_mode):
                continue
            os.unlink(path)
        except FileNotFoundError:
            pass
        os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(major, minor))
        os.chmod(path, 0o666)
        restored.append(path)
    return restored


def first_failure(output):
    """The name of the first failing test in ctest's output."""
    for line in output.split("\n"):
        m = re.search(r"Test +#\d+: (\S+) .*\*+(Failed|Timeout|Exception)", line)
        if m:
            return m.group(1)
    return "?"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=20)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--build", default="build")
    parser.add_argument("--list", action="store_true", help="print the faults, run nothing")
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args()
    sites = all_sites(args.folders)
    random.Random(args.seed).shuffle(sites)
    caught = tried = 0
    for site in sites:
        if tried == args.count:
            break
        path, n = site[0], site[1]
        text, before, after = apply(site)
        try:
            if args.list:
                tried += 1
                print(f"{path}:{n + 1}: {before}  ->  {after}")
                continue
            if run(["cmake", "--build", args.build, "-j", str(args.jobs)]).returncode != 0:
                continue
            tried += 1
            r = run(["ctest", "-j", str(args.jobs), "--stop-on-failure", "--timeout", "180"],
                    cwd=args.build, timeout=1800)
            replaced = restore_devices()
            if replaced:
                print(f"warning: the fault replaced {', '.join(replaced)}; put back", flush=True)
            word = "caught" if r.returncode != 0 else "MISSED"
            caught += r.returncode != 0
            detail = first_failure(r.stdout) if r.returncode != 0 else ""
            print(f"{word} {path}:{n + 1}: {before}  ->  {after}  {detail}", flush=True)
        finally:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    if not args.list and tried:
        print(f"{caught} of {tried} caught ({100 * caught // tried} %)")
    run(["cmake", "--build", args.build, "-j", str(args.jobs)])


if __name__ == "__main__":
    sys.exit(main())
