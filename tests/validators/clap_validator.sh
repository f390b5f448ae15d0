#!/usr/bin/env bash
# Runs clap-validator on a .clap file and fails when any of its tests fails (a warning or a skip
# passes). Exits 77 (skipped) when the tool is absent.
set -uo pipefail
tool="$1"
plugin="$2"
if [ ! -x "$tool" ]; then
    echo "clap-validator is not at $tool: skipped"
    exit 77
fi
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
output="$(HOME="$home" "$tool" validate "$plugin" 2>&1)"
status=$?
echo "$output"
summary="$(grep -E '^[0-9]+ tests run, [0-9]+ passed, [0-9]+ failed' <<<"$output" | tail -n 1)"
if [ "$status" -ne 0 ] || [ -z "$summary" ] || ! grep -q ' 0 failed' <<<"$summary"; then
    echo "clap-validator reported failures (exit $status)" >&2
    exit 1
fi
