#!/usr/bin/env bash
# A short tour of picodex on a picture it makes.
set -euo pipefail
picodex=$1
"$picodex" components
