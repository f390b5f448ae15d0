#!/usr/bin/env bash
# Runs qtractor's plug-in scanner on a .clap and fails unless it lists "Guitar Amp".
# The scanner reads "CLAP:<file>" lines and prints "CLAP|<name>|..." per plug-in it loaded.
set -euo pipefail
scanner="$1"
plugin="$2"
if [ ! -x "$scanner" ]; then
    echo "qtractor's scanner is not installed at $scanner (Debian package qtractor)" >&2
    exit 1
fi
output="$(printf 'CLAP:%s\n' "$plugin" | timeout 30 "$scanner" 2>&1)" || true
echo "$output"
if ! grep -q '^CLAP|Guitar Amp|' <<<"$output"; then
    echo "scanner did not list Guitar Amp" >&2
    exit 1
fi
