"""Reads every case_N.toml of a folder with Python's tomllib and compares it with case_N.json (tagged JSON).

Exit status: 0 all equal, 1 a difference or a refusal, 77 tomllib missing.
"""
import json
import math
import pathlib
import sys

try:
    import tomllib
except ImportError:
    sys.exit(77)


def tagged(value):
    if isinstance(value, bool):
        return {"type": "bool", "value": "true" if value else "false"}
    if isinstance(value, int):
        return {"type": "integer", "value": str(value)}
    if isinstance(value, float):
        return {"type": "float", "value": repr(value)}
    if isinstance(value, str):
        return {"type": "string", "value": value}
    if isinstance(value, list):
        return [tagged(v) for v in value]
    if isinstance(value, dict):
        return {k: tagged(v) for k, v in value.items()}
    return {"type": type(value).__name__, "value": str(value)}


def same(actual, expected):
    if isinstance(expected, list):
        return isinstance(actual, list) and len(actual) == len(expected) and all(map(same, actual, expected))
    if not isinstance(expected, dict) or not isinstance(actual, dict) or actual.keys() != expected.keys():
        return False
    if expected.keys() == {"type", "value"} and isinstance(expected["value"], str):
        if actual["type"] != expected["type"]:
            return False
        if expected["type"] == "float":
            a, e = float(actual["value"]), float(expected["value"])
            return a == e and math.copysign(1.0, a) == math.copysign(1.0, e)
        return actual["value"] == expected["value"]
    return all(same(actual[k], expected[k]) for k in expected)


folder = pathlib.Path(sys.argv[1])
failures = 0
cases = sorted(folder.glob("case_*.toml"))
for case in cases:
    expected = json.loads(case.with_suffix(".json").read_text(encoding="utf-8"))
    try:
        actual = tagged(tomllib.loads(case.read_bytes().decode("utf-8")))
    except Exception as error:  # a refusal is a failure too
        print(f"{case.name}: refused: {error}")
        failures += 1
        continue
    if not same(actual, expected):
        print(f"{case.name}: different value")
        failures += 1
print(f"{len(cases)} cases, {failures} failures")
sys.exit(1 if failures or not cases else 0)
