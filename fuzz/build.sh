#!/usr/bin/env bash
# Builds the Word writer's fuzz target with clang's libFuzzer, ASan and UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-fuzz}
mkdir -p "$out"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" $(pkg-config --cflags libzip libxml-2.0 zlib) \
  "$root"/src/docx/*.cpp "$root/fuzz/docx_fuzz.cpp" \
  -o "$out/docx_fuzz" $(pkg-config --libs libzip libxml-2.0 zlib) -lfmt
echo "$out/docx_fuzz"
