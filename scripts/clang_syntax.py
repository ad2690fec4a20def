#!/usr/bin/env python3
"""Checks that clang accepts every source the fuzz build compiles, without building it.

The fuzz build (scripts/fuzz.sh) uses clang while the ordinary build uses g++, and the two accept
different code. This runs `clang++ -fsyntax-only` with each compile command of an ordinary build
tree (compile_commands.json) over the libraries, the tools and the fuzz targets, including each
target's libFuzzer entry file, which the ordinary build leaves out.

    scripts/clang_syntax.py BUILD_DIR [JOBS]
"""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import time

# Flags of a compile command that name outputs, which a syntax check does not write.
OUTPUT_FLAGS_WITH_VALUE = {"-o", "-MF", "-MT", "-MQ"}
OUTPUT_FLAGS = {"-c", "-MD", "-MMD"}
# Folders (relative to the source tree) whose sources the fuzz targets compile or link.
CHECKED = ("src/", "tools/", "fuzz/")


def syntax_command(arguments, source, clang):
    out = [clang, "-fsyntax-only", "-w"]
    skip = False
    for a in arguments[1:]:
        if skip:
            skip = False
        elif a in OUTPUT_FLAGS_WITH_VALUE:
            skip = True
        elif a in OUTPUT_FLAGS or a == source:
            pass
        else:
            out.append(a)
    return out + [source]


def included_sources(source):
    """The sources a CMake unity file includes, or the file itself."""
    if "/Unity/" not in source:
        return [source]
    names = []
    with open(source, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("#include"):
                names.append(line.split('"')[1])
    return names


def source_dir(build):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("CMAKE_HOME_DIRECTORY:"):
                return line.split("=", 1)[1].strip()
    raise SystemExit("clang_syntax: " + build + " is not a configured build tree")


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count() or 2
    top = source_dir(build)
    clang = os.environ.get("KVQ_CLANGXX", "clang++")
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)

    def checked(path):
        rel = os.path.relpath(path, top)
        return rel.startswith(CHECKED)

    work = []
    fuzz_flags = {}
    for e in entries:
        args = e["arguments"] if "arguments" in e else shlex.split(e["command"])
        if not args[0].endswith(("c++", "g++", "clang++")):
            continue  # C sources and anything else are not ours to check
        inside = [s for s in included_sources(e["file"]) if checked(s)]
        if not inside:
            continue
        work.append((e["directory"], syntax_command(args, e["file"], clang), e["file"]))
        for s in inside:
            rel = os.path.relpath(s, top)
            if rel.startswith("fuzz/"):
                fuzz_flags[os.path.dirname(rel)] = (e["directory"], args)
    # Each fuzz target's entry file, with the flags its body is compiled with.
    for folder, (directory, args) in sorted(fuzz_flags.items()):
        for name in sorted(os.listdir(os.path.join(top, folder))):
            if name.endswith("_fuzz.cpp"):
                source = os.path.join(top, folder, name)
                work.append((directory, syntax_command(args, source, clang), source))
    # Largest first, so that no long unit starts last.
    work.sort(key=lambda w: -sum(os.path.getsize(s) for s in included_sources(w[2]) if os.path.exists(s)))
    if not work:
        print("clang_syntax: no sources found in " + build, file=sys.stderr)
        return 1

    def run(item):
        directory, command, source = item
        start = time.monotonic()
        r = subprocess.run(command, cwd=directory, capture_output=True, text=True)
        return source, r.returncode, r.stderr, time.monotonic() - start

    failed = 0
    times = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, code, err, seconds in pool.map(run, work):
            times.append((seconds, os.path.relpath(source, top)))
            if code != 0:
                failed += 1
                print("clang refuses " + os.path.relpath(source, top) + ":\n" + err, file=sys.stderr)
    print("slowest: " + ", ".join("%s %.0f s" % (name, seconds) for seconds, name in sorted(times)[::-1][:5]))
    print("clang_syntax: %d of %d compile units accepted by %s" % (len(work) - failed, len(work), clang))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
