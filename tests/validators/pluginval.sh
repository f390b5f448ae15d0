#!/usr/bin/env bash
# Runs pluginval at strictness 10 on a VST3 bundle for the given seeds, each seed in order and shuffled,
# side by side; fails when any run fails. "gui" runs its editor tests too (under one Xvfb when no display
# is set), "headless" skips them. Exits 77 (skipped) when the tool is absent.
set -uo pipefail
# Without a display, the gui runs share one Xvfb: twenty xvfb-run started at once race for the X
# authority file, and the losers crash in their first editor test.
if [ "${3:-}" = "gui" ] && [ -z "${DISPLAY:-}" ] && [ -x "$1" ]; then
    exec xvfb-run -a "$BASH" "$0" "$@"
fi
tool="$1"
bundle="$2"
mode="$3"
shift 3
if [ ! -x "$tool" ]; then
    echo "pluginval is not at $tool: skipped"
    exit 77
fi
options=(--strictness-level 10)
if [ "$mode" = "headless" ]; then
    options+=(--skip-gui-tests)
fi
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
pids=()
runs=()
for seed in "$@"; do
    for order in "" --randomise; do
        run="seed $seed${order:+ $order}"
        # A home of its own keeps the plug-in's settings and each run's files apart.
        home="$logs/home-${#runs[@]}"
        mkdir -p "$home"
        HOME="$home" "$tool" "${options[@]}" --random-seed "$seed" $order --validate "$bundle" \
            >"$logs/${#runs[@]}.log" 2>&1 &
        pids+=("$!")
        runs+=("$run")
    done
done
failed=0
for i in "${!pids[@]}"; do
    if wait "${pids[$i]}" && grep -q '^SUCCESS' "$logs/$i.log" && ! grep -q '^!!!' "$logs/$i.log"; then
        echo "$mode ${runs[$i]}: passed"
    else
        echo "== $mode ${runs[$i]}: FAILED"
        grep -E '^(!!!|\*\*\*|FAILED|Starting tests)' "$logs/$i.log" | grep -B1 -E '^(!!!|\*\*\*|FAILED)' | head -40
        tail -n 20 "$logs/$i.log"
        failed=1
    fi
done
exit "$failed"
