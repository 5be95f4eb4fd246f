#!/usr/bin/env bash
# Builds the libFuzzer targets (build-fuzz) and fuzzes each for SECONDS (60 by
# default), one after the other: scripts/fuzz.sh [SECONDS [TARGET...]]
# TARGET is a name such as marker (fuzz/marker_fuzz.cpp); without one, every target.
# Each run starts from the target's seed corpus and mended findings (read only)
# and keeps what it adds in build-fuzz/runs/NAME/corpus. Exits non-zero when any
# run ends in a crash, a leak, a sanitizer report, a time-out, running out of
# memory or a mismatch with a target's reference; the input is then in
# build-fuzz/runs/NAME/ (crash-*, leak-*, timeout-*, oom-*) and its log beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift $(($# < 1 ? $# : 1))
bash scripts/setup.sh
bash scripts/build.sh build-fuzz fuzz

names=("$@")
if ((${#names[@]} == 0)); then
  for file in fuzz/*_fuzz.cpp; do names+=("$(basename "$file" _fuzz.cpp)"); done
fi

failed=()
for name in "${names[@]}"; do
  runs=build-fuzz/runs/$name
  mkdir -p "$runs/corpus"
  inputs=("$runs/corpus" "fuzz/corpus/$name")
  [ -d "fuzz/regressions/$name" ] && inputs+=("fuzz/regressions/$name")
  echo "== fuzz $name for ${seconds}s"
  # -timeout: one input taking longer is a hang; -rss_limit_mb: the cap that
  # counts as running out of memory, well above what any target needs.
  if "build-fuzz/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
      -print_final_stats=1 -artifact_prefix="$runs/" "${inputs[@]}" >"$runs/log" 2>&1; then
    grep -E '^#[0-9]+.*(DONE|cov:)' "$runs/log" | tail -n 1
  else
    grep -E 'ERROR|MISMATCH|SUMMARY|Test unit written' "$runs/log" || tail -n 20 "$runs/log"
    failed+=("$name")
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: ${#failed[@]} of ${#names[@]} targets failed: ${failed[*]} (see build-fuzz/runs/)"
  exit 1
fi
echo "fuzz: ${#names[@]} targets ran ${seconds}s each without a finding"
