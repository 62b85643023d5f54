#!/usr/bin/env bash
# install_test.sh BUILD_DIR C_COMPILER [EXTRA_CFLAGS]
set -euo pipefail
build=$1 cc=$2 extra_cflags=${3:-}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$stage/usr" >/dev/null
prefix=$stage/usr
for f in bin/picodex lib/picodex/picodex.so include/picodex/interfaces.h include/picodex/picodex_c.h \
         share/man/man1/picodex.1 share/bash-completion/completions/picodex share/doc/picodex/host-guide.md; do
  [[ -e $prefix/$f ]] || fail "$f not installed"
done
pc=$(find "$prefix" -name picodex.pc)
[[ -n $pc ]] || fail "picodex.pc not installed"

# The installed command finds the installed plug-in on its own.
unset PICODEX_PLUGIN
export XDG_CONFIG_HOME=$stage/config XDG_DATA_HOME=$stage/data HOME=$stage/home
export PICODEX_REGISTRY_DIR=$stage/registry PICODEX_MACHINE_REGISTRY_DIR=$stage/registry
mkdir -p "$HOME"
"$prefix/bin/picodex" --version | grep -q '^picodex ' || fail "--version"
"$prefix/bin/picodex" components | grep -q 'PNG' || fail "components lists no PNG writer"

# A 3 x 2 picture to start from.
printf 'P6\n3 2\n255\n' >"$stage/in.ppm"
printf '\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff\x00\x00\x00\x80\x80\x80' >>"$stage/in.ppm"
"$prefix/bin/picodex" convert "$stage/in.ppm" "$stage/a.png" || fail "convert with the installed command"

# The man page renders, the completion script loads and completes commands.
if [[ -x /usr/bin/man ]]; then
  MANWIDTH=80 /usr/bin/man -l "$prefix/share/man/man1/picodex.1" 2>/dev/null | grep -q 'convert' || fail "man page"
fi
words=$(bash -c 'source "$1"; COMP_WORDS=(picodex con); COMP_CWORD=1; _picodex; printf "%s\n" "${COMPREPLY[@]}"' _ \
        "$prefix/share/bash-completion/completions/picodex")
grep -qx convert <<<"$words" || fail "completion of 'con' gave: $words"

# The C host from the installed example, built through pkg-config.
flags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs picodex)
plugin=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --variable=plugin picodex)
[[ $(realpath "$plugin") == $(realpath "$prefix/lib/picodex/picodex.so") ]] || fail "pkg-config plugin variable: $plugin"
# shellcheck disable=SC2086
"$cc" -std=c11 -Wall -Wextra -Werror -pedantic $extra_cflags -o "$stage/c-host" \
  "$prefix/share/doc/picodex/c_host.c" $flags || fail "the example host does not build"
# Under UBSan the plug-in's vptr checks take the C host's objects (tables of
# function pointers, no C++ type information) for bad objects: there it is built only.
if [[ -z $extra_cflags ]]; then
  [[ $("$stage/c-host" "$plugin" "$stage/a.png" "$stage/b.bmp") == "3 x 2" ]] || fail "the example host"
  "$prefix/bin/picodex" info "$stage/b.bmp" | grep -q 'b.bmp: bmp, 3 x 2,' || fail "the example host's picture"
fi
echo "install test passed"
