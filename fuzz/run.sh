#!/usr/bin/env bash
# Runs the Word writer's fuzz target: fuzz/run.sh [SECONDS] (default 300). The corpus grows in
# build-fuzz/corpus, starting from fuzz/seeds; findings land in build-fuzz/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-300}
bin=$(bash "$root/fuzz/build.sh")
corpus=$root/build-fuzz/corpus
mkdir -p "$corpus"
start=$(date +%s)
"$bin" "$corpus" "$root/fuzz/seeds" -dict="$root/fuzz/docx.dict" -max_total_time="$secs" \
  -max_len=8192 -len_control=20 -rss_limit_mb=4096 -timeout=30 -artifact_prefix="$root/build-fuzz/" -print_final_stats=1
echo "fuzzed for $(( $(date +%s) - start )) s without a finding"
