#!/usr/bin/env python3
"""Runs the build's tests as ctest -jJOBS would and writes each test's wall time and CPU time (user
and system of the test's process tree) to OUT, one tab-separated line a test: name, wall, user,
system, exit status, labels. Last it prints the sums by label. CPU time tells a test that works
from one that waits (a program's start, a time-out, a fixed pause) when the machine is loaded and
wall times are not comparable between runs. Run it with DISPLAY set to an Xvfb as scripts/test.sh
starts one (and KVQ_REQUIRE_DISPLAY=1), with an interpreter that leaves PATH as it is (a version
manager's shim puts its own folder first, and the tests would not see the PATH that ctest gives
them), e.g. `/usr/bin/python3 scripts/test_cpu_times.py build 2 out.tsv [name-regex]`.

usage: test_cpu_times.py BUILD_DIR JOBS OUT [NAME_REGEX]"""
import collections
import json
import os
import re
import signal
import subprocess
import sys
import time

build, jobs, out_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
only = re.compile(sys.argv[4]) if len(sys.argv) > 4 else None
listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], capture_output=True, text=True,
                         check=True)
todo = []
for test in json.loads(listing.stdout)["tests"]:
    if "command" not in test or (only and not only.search(test["name"])):
        continue
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    if props.get("DISABLED"):
        continue
    todo.append((test, props))
# Serial tests last, alone, as ctest runs them.
todo.sort(key=lambda tp: bool(tp[1].get("RUN_SERIAL")))

running = {}  # pid -> (test, props, start, deadline, process)
locks = set()


def start(test, props):
    env = dict(os.environ)
    for entry in props.get("ENVIRONMENT", []):
        name, value = entry.split("=", 1)
        env[name] = value
    p = subprocess.Popen(test["command"], cwd=props.get("WORKING_DIRECTORY"), env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    now = time.monotonic()
    # The Popen object stays referenced: once dropped, subprocess reaps the child itself and its
    # CPU time is lost to wait4.
    running[p.pid] = (test, props, now, now + float(props.get("TIMEOUT", 1500)), p)
    locks.update(props.get("RESOURCE_LOCK", []))


def startable(props):
    if props.get("RUN_SERIAL"):
        return not running
    return not locks.intersection(props.get("RESOURCE_LOCK", []))


by_label = collections.defaultdict(lambda: [0, 0.0, 0.0])
t0 = time.monotonic()
with open(out_path, "w") as out:
    while todo or running:
        while len(running) < jobs and not any(r[1].get("RUN_SERIAL") for r in running.values()):
            pick = next((i for i, (_, props) in enumerate(todo) if startable(props)), None)
            if pick is None:
                break
            start(*todo.pop(pick))
        pid, status, usage = os.wait4(-1, os.WNOHANG)
        if pid == 0:
            now = time.monotonic()
            for p, r in list(running.items()):
                if now > r[3]:
                    os.killpg(p, signal.SIGKILL)
            time.sleep(0.02)
            continue
        if pid not in running:
            continue
        test, props, started, _, _ = running.pop(pid)
        for lock in props.get("RESOURCE_LOCK", []):
            locks.discard(lock)
        try:
            os.killpg(pid, signal.SIGKILL)  # whatever the test left running
        except ProcessLookupError:
            pass
        wall = time.monotonic() - started
        labels = ";".join(props.get("LABELS", []))
        out.write(f"{test['name']}\t{wall:.2f}\t{usage.ru_utime:.2f}\t{usage.ru_stime:.2f}\t"
                  f"{os.waitstatus_to_exitcode(status)}\t{labels}\n")
        out.flush()
        sums = by_label[labels]
        sums[0] += 1
        sums[1] += wall
        sums[2] += usage.ru_utime + usage.ru_stime

print(f"{'labels':24} {'tests':>5} {'wall s':>8} {'CPU s':>8} {'CPU/wall':>8}")
for labels, (n, wall, cpu) in sorted(by_label.items(), key=lambda kv: -kv[1][1]):
    print(f"{labels:24} {n:5d} {wall:8.1f} {cpu:8.1f} {cpu / max(wall, 1e-9):8.2f}")
total_wall = sum(v[1] for v in by_label.values())
total_cpu = sum(v[2] for v in by_label.values())
print(f"{'all':24} {sum(v[0] for v in by_label.values()):5d} {total_wall:8.1f} {total_cpu:8.1f} "
      f"{total_cpu / max(total_wall, 1e-9):8.2f}")
print(f"run took {time.monotonic() - t0:.0f} s at {jobs} at once")
