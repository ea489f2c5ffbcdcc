#!/usr/bin/env bash
# Installs what building and testing need, and only what is missing.
# Usage: scripts/deps.sh        (build and run)
#        scripts/deps.sh test   (also the test tools)
set -euo pipefail
cd "$(dirname "$0")/.."

build_pkgs=(build-essential cmake pkg-config libboost1.81-dev libcurl4-openssl-dev nlohmann-json3-dev
  libzip-dev libre2-dev libfmt-dev chromium fonts-noto-core fonts-noto-color-emoji culmus xdg-utils)
test_pkgs=(libgtest-dev nodejs npm poppler-utils g++-mingw-w64-x86-64 wrk nginx-light
  libreoffice-writer-nogui libxml2-utils unzip clang libclang-rt-14-dev procps curl)

pkgs=("${build_pkgs[@]}")
[ "${1:-}" = test ] && pkgs+=("${test_pkgs[@]}")

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node may come from elsewhere than Debian; a working node and npm are enough.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [ "$p" = nodejs ] || [ "$p" = npm ] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "${1:-}" = test ]; then
  if [ ! -d tests/node_modules ] || [ tests/package.json -nt tests/node_modules ]; then
    (cd tests && npm install --no-audit --no-fund --loglevel=error && touch node_modules)
  fi
fi
