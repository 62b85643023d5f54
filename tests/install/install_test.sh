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
# The modules the plug-in and the command load on first use lie beside the plug-in.
for m in ui metafile raw mng tiff jpeg2000; do
  [[ -e $prefix/lib/picodex/picodex-$m.so ]] || fail "picodex-$m.so not installed"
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

# Neither the command nor the plug-in maps the drawing, camera raw, MNG, TIFF or
# JPEG 2000 libraries when it starts: they come with their modules, when a dialog
# or a file of theirs needs them, and a conversion that needs none loads no module.
# SQLite comes when the settings store is first used (no settings are stored yet),
# libturbojpeg with the first lossless turn, libjpeg and giflib with the first JPEG
# or GIF file.
if [[ -x /usr/bin/readelf ]]; then
  for f in bin/picodex lib/picodex/picodex.so; do
    needed=$(/usr/bin/readelf -d "$prefix/$f" | grep NEEDED || true)
    if grep -Eq 'lib(cairo|X11|fontconfig|freetype|harfbuzz|icuuc|raw|raw_r|mng|tiff|openjp2|sqlite3|turbojpeg|gif|jpeg)\.' <<<"$needed"; then
      fail "$f links a library it should load on first use: $needed"
    fi
  done
fi
loaded=$(LD_DEBUG=files "$prefix/bin/picodex" convert "$stage/in.ppm" "$stage/c.bmp" 2>&1 >/dev/null |
         grep -Eo '[^ ]*(picodex-[a-z0-9]+\.so|libcairo[^ ]*|libtiff[^ ]*|libopenjp2[^ ]*|libsqlite3[^ ]*|libturbojpeg[^ ]*|libgif[^ ]*|libjpeg[^ ]*)' | sort -u || true)
[[ -z $loaded ]] || fail "a PPM to BMP conversion loaded $loaded"
# The store is there when settings are stored and read.
"$prefix/bin/picodex" configure jpeg --set quality=77 >/dev/null || fail "configure --set"
"$prefix/bin/picodex" settings | grep -Eq 'quality +JpegQuality +77' || fail "the stored setting is not read back"

# The installed modules are found: the dialog module by the plug-in, the metafile
# module by the plug-in (convert) and by the command from bin/ (info reads headers).
"$prefix/bin/picodex" configure jpeg --screenshot "$stage/dialog.png" >/dev/null || fail "configure --screenshot"
[[ $(head -c 4 "$stage/dialog.png" | od -An -c | tr -d ' ') == '211PNG' ]] || fail "the dialog screenshot"
# A placeable metafile: a 96 x 48 frame (units of 1/96 inch) and no records.
printf '\xd7\xcd\xc6\x9a\0\0\0\0\0\0\x60\0\x30\0\x60\0\0\0\0\0\0\0' >"$stage/frame.wmf"
printf '\x01\0\x09\0\0\x03\x0c\0\0\0\0\0\x03\0\0\0\0\0\x03\0\0\0\0\0' >>"$stage/frame.wmf"
"$prefix/bin/picodex" info "$stage/frame.wmf" | grep -q 'wmf, 96 x 48' || fail "info on a metafile"
"$prefix/bin/picodex" convert "$stage/frame.wmf" "$stage/frame.bmp" || fail "convert a metafile"
"$prefix/bin/picodex" convert "$stage/in.ppm" "$stage/a.tif" || fail "write a TIFF"
"$prefix/bin/picodex" convert "$stage/a.tif" "$stage/a.jp2" || fail "read a TIFF, write a JPEG 2000 file"
"$prefix/bin/picodex" info "$stage/a.jp2" | grep -q 'a.jp2: jp2, 3 x 2,' || fail "info on the JPEG 2000 file"

# A module that is missing fails what needs it, saying which and why, and nothing else.
broken=$(realpath "$stage")/broken
cp -a "$prefix" "$broken"
rm "$broken/lib/picodex/picodex-ui.so" "$broken/lib/picodex/picodex-metafile.so"
rc=0
said=$("$broken/bin/picodex" configure jpeg --screenshot "$stage/none.png" 2>&1) || rc=$?
(( rc != 0 && rc < 128 )) || fail "configure without the dialog module: exit $rc"
grep -qF "the dialog module $broken/lib/picodex/picodex-ui.so cannot be loaded: " <<<"$said" ||
  fail "configure without the dialog module said: $said"
rc=0
said=$("$broken/bin/picodex" info "$stage/frame.wmf" 2>&1) || rc=$?
(( rc != 0 && rc < 128 )) || fail "info without the metafile module: exit $rc"
grep -qF "the metafile module $broken/lib/picodex/picodex-metafile.so cannot be loaded: " <<<"$said" ||
  fail "info without the metafile module said: $said"
"$broken/bin/picodex" convert "$stage/in.ppm" "$stage/d.png" || fail "convert without the modules it does not need"
# Another library, or another module, under a module's name is refused as such.
cp "$prefix/lib/picodex/picodex-raw.so" "$broken/lib/picodex/picodex-ui.so"
libz=$(ldconfig -p | awk '/libz\.so\.1 .*x86-64/ { print $NF; exit }')
[[ -n $libz ]] && cp "$libz" "$broken/lib/picodex/picodex-metafile.so"
for case in "configure jpeg --screenshot $stage/none.png|the dialog module|it does not match this build" \
            "info $stage/frame.wmf|the metafile module|it is not a picodex module"; do
  IFS='|' read -r command module reason <<<"$case"
  [[ $module == *metafile* && -z $libz ]] && continue
  rc=0
  # shellcheck disable=SC2086
  said=$("$broken/bin/picodex" $command 2>&1) || rc=$?
  (( rc != 0 && rc < 128 )) || fail "$command with a wrong module: exit $rc"
  grep -qF "$module " <<<"$said" && grep -qF "cannot be loaded: $reason" <<<"$said" ||
    fail "$command with a wrong module said: $said"
done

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
