#!/usr/bin/env python3
"""clang-tidy over every source file in src/, with the checks of .clang-tidy.

Usage: tidy.py BUILD_DIR [FILE...]

The build compiles with GCC 12; clang-tidy 16 reads the same compile commands with three
changes: C++23 is spelled c++2b, the compiler's warning flags are dropped (the build checks
those), and __cpp_concepts is raised to the value libstdc++ 12 asks for before it offers
<expected> (clang 16 implements what that header needs but does not claim the newer value).

clang 16 also rejects a class of QPDF's JSON.hh in C++23 mode (it instantiates a virtual
destructor of std::vector<JSON> before JSON is complete). Diagnostics of the compiler itself
(clang-diagnostic-*) are therefore not findings; every check's diagnostic in our own files is,
and any one of them fails the run.
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

TIDY = os.environ.get("CLANG_TIDY", "clang-tidy-16")
FINDING = re.compile(r"^(?P<file>/[^:]+):\d+:\d+: (?:warning|error): .*\[(?P<check>[^\],]+)")


def clang_command(command):
    args = [a for a in shlex.split(command) if not a.startswith("-W") and a != "/usr/bin/ccache"]
    args = ["-std=c++2b" if a == "-std=c++23" else a for a in args]
    return shlex.join(args + ["-D__cpp_concepts=202002L", "-Wno-macro-redefined"])


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: tidy.py BUILD_DIR [FILE...]")
    build = os.path.abspath(sys.argv[1])
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    src = os.path.join(top, "src") + os.sep
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = [e for e in json.load(f) if e["file"].startswith(src) and e["file"].endswith(".cpp")]
    wanted = {os.path.abspath(p) for p in sys.argv[2:]}
    if wanted:
        entries = [e for e in entries if e["file"] in wanted]
    for e in entries:
        e["command"] = clang_command(e["command"])

    with tempfile.TemporaryDirectory() as db:
        with open(os.path.join(db, "compile_commands.json"), "w") as f:
            json.dump(entries, f)

        def run(entry):
            done = subprocess.run([TIDY, "-p", db, "--quiet", entry["file"]],
                                  capture_output=True, text=True, cwd=top)
            return done.stdout.splitlines()

        findings = set()
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
            for lines in pool.map(run, entries):
                for line in lines:
                    m = FINDING.match(line)
                    if m and m["file"].startswith(src) and not m["check"].startswith("clang-diagnostic"):
                        findings.add(line)
    for line in sorted(findings):
        print(line)
    print(f"clang-tidy: {len(entries)} files, {len(findings)} findings")
    sys.exit(1 if findings else 0)


if __name__ == "__main__":
    main()
