#!/usr/bin/env python3
"""Python's own eval of a slicing profile's definition expressions, as the oracle of the
setting-range check.

usage: setting_limits_oracle.py <profile.json> <cases.json> <chosen.json>
cases.json: a list of edits, each {setting key: new default_value}. chosen.json: the keys a field
sets. A float/int setting with a "value" expression that is not chosen is derived: it is not
checked, and the expressions that name it see its "value" evaluated (recursively; a cycle or a
failure leaves it unknown). For every case prints one JSON line: {"bad": the first enabled
float/int setting (tree order) that is not derived and whose value is no finite number or lies
outside its bounds by more than a millionth of the bound, or null; "values": [each bound and
enabled expression's value in tree order over the stored values, or null when it raises]}.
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
    with open(sys.argv[3], encoding="utf-8") as f:
        chosen = set(json.load(f))
    base = {}
    flatten(profile["settings"], base)

    def derived(key):
        node = base[key]
        return "value" in node and key not in chosen and node.get("type") in ("float", "int")

    for edits in cases:
        values = {k: n.get("default_value") for k, n in base.items() if "default_value" in n}
        values.update(edits)

        functions = {"math": math, "min": min, "max": max, "abs": abs, "float": float, "int": int, "round": round,
                     "True": True, "False": False, "__builtins__": {}}
        stored = dict(values)
        stored.update(functions)
        stored.update({"resolveOrValue": lambda k: values[k], "extruderValue": lambda n, k: values[k]})

        worked = {}

        class Unknown(Exception):
            pass

        class Names(dict):
            """Setting names as the check reads them: a derived one worked out on first use."""

            def __missing__(self, key):
                if key not in base:
                    raise KeyError(key)  # a function name: the globals hold it
                if not derived(key):
                    if key not in values:
                        raise Unknown(key)
                    return values[key]
                if key not in worked:
                    worked[key] = None  # a cycle meets this
                    worked[key] = ev(base[key]["value"], lazy)
                if worked[key] is None:
                    raise Unknown(key)
                return worked[key]

        lazy = Names()
        checked = dict(functions)
        checked.update({"resolveOrValue": lambda k: lazy[k], "extruderValue": lambda n, k: lazy[k]})

        def ev(expr, names=None):
            if isinstance(expr, bool):
                return float(expr)
            if isinstance(expr, (int, float)):
                return float(expr)
            try:
                r = eval(str(expr), checked, names) if names is not None else eval(str(expr), stored)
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
            if bad is not None or node.get("type") not in ("float", "int") or key not in values or derived(key):
                continue
            if "enabled" in node and ev(node["enabled"], lazy) == 0.0:
                continue
            v = values[key]
            if isinstance(v, bool) or not isinstance(v, (int, float)) or not math.isfinite(v):
                bad = key
                continue
            lo = ev(node["minimum_value"], lazy) if "minimum_value" in node else None
            hi = ev(node["maximum_value"], lazy) if "maximum_value" in node else None
            def slack(limit):
                return 1e-6 * max(1.0, abs(limit))
            if (lo is not None and v < lo - slack(lo)) or (hi is not None and v > hi + slack(hi)):
                bad = key
        # JSON has no infinity: such a value goes as its text.
        seen = [v if v is None or math.isfinite(v) else repr(v) for v in seen]
        print(json.dumps({"bad": bad, "values": seen}))


main()
