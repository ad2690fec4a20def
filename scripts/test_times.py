#!/usr/bin/env python3
"""Reads a CTest output log and the build's test list; prints the slowest tests, every test
that took more than a quarter of its time-out (the margin a loaded 2-core machine needs), and last
the failure lines of each failed test, where the tail of a CI log shows them.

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

# ctest --output-on-failure prints a failed test's output right after its result line.
result = re.compile(r"^\s*\d+/\d+ Test +#\d+: (\S+) \.+")
failed, current = {}, None
with open(log, errors="replace") as f:
    for text in f:
        text = text.rstrip()
        m = result.match(text)
        if m:
            current = m.group(1) if "Passed" not in text and "Not Run" not in text and "Skipped" not in text else None
            if current:
                failed[current] = [text.strip()]
            continue
        if re.match(r"^\s*Start +\d+: ", text):
            current = None
        elif current:
            failed[current].append(text)
for name, lines in list(failed.items())[:5]:
    print(f"Failed: {name}")
    shown, keep = 0, 0
    for text in lines[1:]:
        if re.search(r": Failure$|\[  FAILED  \]|terminate|Assertion|Sanitizer|error:", text):
            keep = 6
        if keep and shown < 24:
            print(f"  | {text[:300]}")
            shown += 1
            keep -= 1
    if shown == 0:
        for text in lines[-8:]:
            print(f"  | {text[:300]}")
