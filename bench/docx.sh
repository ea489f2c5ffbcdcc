#!/usr/bin/env bash
# Builds and runs the Word writer's benchmark: bench/docx.sh [BUILD_DIR] (default build).
# Prints wall and CPU time and package size of makeDocx for kits of growing size and for
# documents with one large picture.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target docx_bench -j2 >/dev/null
"$build/tests/docx/docx_bench"
