#!/usr/bin/env bash
# Installs what is missing, builds, and runs `picodex ARGS...`.
# With no arguments: a demo on a sample picture it makes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh >&2
BUILD_DIR=build scripts/build.sh >&2
if [[ $# -eq 0 ]]; then
  exec "$root/scripts/demo.sh" "$root/build/picodex"
fi
exec "$root/build/picodex" "$@"
