#!/usr/bin/env python3
"""Python's own eval of a slicing profile's definition expressions, as the oracle of the
setting-range check.

usage: setting_limits_oracle.py <profile.json> <cases.json>
cases.json: a list of edits, each {setting key: new default_value}. For every case prints one
JSON line: {"bad": the first enabled float/int setting (tree order) whose value is no finite
number or lies outside its bounds by more than a millionth of the bound, or null; "values": [each bound and enabled expression's value
in tree order, or null when it raises]}.
"""
import json
import math
import sys


def flatten(settings, out):
    for key, node in settings.items():
        if not isinstance(node, dict):
            continue
        if key not in out:
            out[key] = node
        if isinstance(node.get("children"), dict):
            flatten(node["children"], out)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        profile = json.load(f)
    with open(sys.argv[2], encoding="utf-8") as f:
        cases = json.load(f)
    base = {}
    flatten(profile["settings"], base)
    for edits in cases:
        values = {k: n.get("default_value") for k, n in base.items() if "default_value" in n}
        values.update(edits)

        def look(k):
            return values[k]

        env = dict(values)
        env.update({"math": math, "resolveOrValue": look, "extruderValue": lambda n, k: look(k),
                    "min": min, "max": max, "abs": abs, "float": float, "int": int, "round": round,
                    "True": True, "False": False, "__builtins__": {}})

        def ev(expr):
            if isinstance(expr, bool):
                return float(expr)
            if isinstance(expr, (int, float)):
                return float(expr)
            try:
                r = eval(str(expr), env)
            except Exception:
                return None
            if isinstance(r, bool):
                return float(r)
            return float(r) if isinstance(r, (int, float)) else None

        bad = None
        seen = []
        for key, node in base.items():
            for member in ("enabled", "minimum_value", "maximum_value"):
                if member in node and node.get("type") in ("float", "int") and "default_value" in node:
                    seen.append(ev(node[member]))
            if bad is not None or node.get("type") not in ("float", "int") or key not in values:
                continue
            if "enabled" in node and ev(node["enabled"]) == 0.0:
                continue
            v = values[key]
            if isinstance(v, bool) or not isinstance(v, (int, float)) or not math.isfinite(v):
                bad = key
                continue
            lo = ev(node["minimum_value"]) if "minimum_value" in node else None
            hi = ev(node["maximum_value"]) if "maximum_value" in node else None
            def slack(limit):
                return 1e-6 * max(1.0, abs(limit))
            if (lo is not None and v < lo - slack(lo)) or (hi is not None and v > hi + slack(hi)):
                bad = key
        # JSON has no infinity: such a value goes as its text.
        seen = [v if v is None or math.isfinite(v) else repr(v) for v in seen]
        print(json.dumps({"bad": bad, "values": seen}))


main()
