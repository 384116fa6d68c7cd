#!/usr/bin/env bash
# How long listing every disk takes: `vesk-cli list` against `lsblk` run in the same go.
# Usage: bench/enumerate.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-20}
cli="$build/bin/vesk-cli"
[[ -x "$cli" ]] || { echo "no $cli: build first" >&2; exit 1; }

# Median wall time in milliseconds of RUNS runs of a command.
median_ms() {
  python3 - "$runs" "$@" <<'PY'
import statistics, subprocess, sys, time
runs = int(sys.argv[1]); command = sys.argv[2:]
subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)  # warm-up
times = []
for _ in range(runs):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times.append((time.perf_counter() - start) * 1000)
print(f"{statistics.median(times):.2f}")
PY
}

disks=$("$cli" list | tail -n +2 | wc -l)
ours=$(median_ms "$cli" list)
reference=$(median_ms lsblk -b -d -o NAME,MODEL,SIZE,SERIAL)
ratio=$(python3 -c "print(f'{$ours / $reference:.2f}')")
verdict=$(python3 -c "print('PASS' if $ours < 50 else 'MISS')")
printf '%-28s %10s %10s\n' "" "ms" ""
printf '%-28s %10s\n' "vesk-cli list ($disks disks)" "$ours"
printf '%-28s %10s\n' "lsblk (reference)" "$reference"
printf 'ratio ours/lsblk: %s   goal: under 50 ms  %s\n' "$ratio" "$verdict"
