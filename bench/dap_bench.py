#!/usr/bin/env python3
# The debugger's speed (never part of the test suite): a breakpoint after 10^7 passes of a loop,
# reached through a corvex-run --dap session, beside the plain run of the same program, on each
# engine. Both include the build; the session's time runs from its start to the stopped event.
# Prints the medians of RUNS runs and their ratio. Usage:
#   bench/dap_bench.py [BUILD_DIR] [RUNS] [ENGINES]
# ENGINES is a comma-separated list, native,unicorn by default (kvm where it is fast enough:
# under nested virtualisation its exits make the loop take minutes).
import json, os, select, statistics, subprocess, sys, tempfile, time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
runner = os.path.join(build, "corvex-run")
PROGRAM = """INCLUDE RUNTIME.INC
S=0
FOR I = 1 TO 10000000
  S=S+I
NEXT
PRINTNUM(S)
"""
BREAK_LINE = 6


def message(p, buf):
    """The next message of the adapter, and what is left of buf."""
    while True:
        head = buf.find(b"\r\n\r\n")
        if head >= 0:
            n = int(buf[:head].split(b":")[1])
            if len(buf) >= head + 4 + n:
                return json.loads(buf[head + 4:head + 4 + n]), buf[head + 4 + n:]
        ready, _, _ = select.select([p.stdout], [], [], 600)
        if not ready:
            raise RuntimeError("the adapter said nothing for 600 s")
        data = os.read(p.stdout.fileno(), 65536)
        if not data:
            raise RuntimeError("the adapter ended")
        buf += data


def session(path, engine):
    """Seconds from the adapter's start to the stop at the breakpoint."""
    start = time.perf_counter()
    p = subprocess.Popen([runner, "--dap"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    requests = [("initialize", {}), ("launch", {"program": path, "engine": engine}),
                ("setBreakpoints", {"source": {"path": path},
                                    "breakpoints": [{"line": BREAK_LINE}]}),
                ("configurationDone", {})]
    for seq, (command, args) in enumerate(requests, 1):
        body = json.dumps({"seq": seq, "type": "request", "command": command,
                           "arguments": args}).encode()
        p.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
    p.stdin.flush()
    buf = b""
    while True:
        m, buf = message(p, buf)
        if m.get("event") == "stopped":
            elapsed = time.perf_counter() - start
            break
        if m.get("event") == "terminated" or m.get("success") is False:
            raise RuntimeError("no stop: %s" % m)
    p.stdin.close()
    p.wait()
    return elapsed


def plain(path, engine):
    start = time.perf_counter()
    # a budget far past the loop: the debugged run has none
    subprocess.run([runner, "--engine", engine, "--max-insns", "100000000000", path], check=True,
                   stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "loop.bas")
        with open(path, "w") as f:
            f.write(PROGRAM)
        engines = (sys.argv[3] if len(sys.argv) > 3 else "native,unicorn").split(",")
        print("breakpoint after 10^7 loop passes (build included), median of %d runs:" % runs)
        print("| engine | plain run | to the breakpoint | ratio |")
        print("|---|---|---|---|")
        for engine in engines:
            p, d = [], []
            for _ in range(runs):  # in turns, so that the machine's load falls on both alike
                p.append(plain(path, engine))
                d.append(session(path, engine))
            mp, md = statistics.median(p), statistics.median(d)
            print("| %s | %.3f s | %.3f s | %.2f |" % (engine, mp, md, md / mp))


main()
