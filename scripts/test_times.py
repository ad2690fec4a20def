#!/usr/bin/env python3
"""Reads a CTest output log and the build's test list; prints the slowest tests and every test
that took more than a quarter of its time-out (the margin a loaded 2-core machine needs).

usage: test_times.py BUILD_DIR LOG DEFAULT_TIMEOUT"""
import json
import re
import subprocess
import sys

build, log, default_timeout = sys.argv[1], sys.argv[2], float(sys.argv[3])
listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], capture_output=True, text=True)
timeouts = {}
if listing.returncode == 0:
    for test in json.loads(listing.stdout).get("tests", []):
        limit = default_timeout
        for prop in test.get("properties", []):
            if prop.get("name") == "TIMEOUT":
                limit = float(prop["value"])
        timeouts[test["name"]] = limit

line = re.compile(r"Test +#\d+: (\S+) \.+.*?([\d.]+) sec$")
times = {}
with open(log, errors="replace") as f:
    for text in f:
        m = line.search(text.rstrip())
        if m:
            times[m.group(1)] = float(m.group(2))

print("Slowest tests (seconds):")
for name, secs in sorted(times.items(), key=lambda kv: -kv[1])[:10]:
    print(f"  {secs:8.2f}  {name}")
over = [(secs / timeouts.get(name, default_timeout), secs, name) for name, secs in times.items()
        if secs > timeouts.get(name, default_timeout) / 4]
if over:
    print("Tests past a quarter of their time-out:")
    for share, secs, name in sorted(over, reverse=True):
        print(f"  {secs:8.2f} of {timeouts.get(name, default_timeout):.0f} s  {name}")
else:
    print("No test took more than a quarter of its time-out.")
