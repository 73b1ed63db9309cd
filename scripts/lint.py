#!/usr/bin/env python3
"""clang-tidy over the compile commands of a finished build, two files at a time.

    scripts/lint.py BUILD_DIR [JOBS]

The build's own compile commands are used as they are, less GCC's precompiled header (clang
cannot read it; every source includes what it needs without it). The unity batches are checked
as the compiler saw them, so the sources they include count as our own files: .clang-tidy's
header filter covers them. Generated code (moc, uic) is left out. Any finding fails the run.
"""
import json
import os
import re
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

PCH_FLAGS = re.compile(r"\s-Winvalid-pch\b|\s-include\s+\S*cmake_pch\.hxx\b")


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: lint.py BUILD_DIR [JOBS]")
    build = os.path.abspath(sys.argv[1])
    jobs = int(sys.argv[2]) if len(sys.argv) == 3 else os.cpu_count() or 2
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        commands = json.load(f)

    entries, seen = [], set()
    for entry in commands:
        name = entry["file"]
        # The link check's one file is compiled once per library: one look is enough. The build
        # guard's probes exist to fail to compile.
        if "_autogen/" in name or "/tests/buildguard/" in name or name in seen:
            continue
        seen.add(name)
        entry = dict(entry)
        entry["command"] = PCH_FLAGS.sub("", entry["command"])
        entries.append(entry)

    dbdir = os.path.join(build, "lint")
    os.makedirs(dbdir, exist_ok=True)
    with open(os.path.join(dbdir, "compile_commands.json"), "w", encoding="utf-8") as f:
        json.dump(entries, f, indent=1)

    config = os.path.join(source, ".clang-tidy")

    def tidy(entry):
        run = subprocess.run(
            ["clang-tidy", "-p", dbdir, f"--config-file={config}", "--quiet",
             "--warnings-as-errors=*", entry["file"]],
            capture_output=True, text=True, check=False)
        return entry["file"], run.returncode, run.stdout + run.stderr

    started = time.monotonic()
    failed = []
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for name, code, output in pool.map(tidy, entries):
            shown = os.path.relpath(name, source)
            # clang-tidy counts the warnings it suppressed on stderr; only findings are news.
            lines = [line for line in output.splitlines()
                     if not re.match(r"^\d+ warnings? (and \d+ errors? )?generated\.$", line)
                     and not line.startswith("Suppressed ")
                     and "Use -header-filter=" not in line]
            if code != 0:
                failed.append(shown)
                print(f"lint: {shown}: findings", flush=True)
                print("\n".join(lines), flush=True)
    print(f"lint: {len(entries)} files, {len(failed)} with findings, "
          f"{time.monotonic() - started:.0f} s")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
