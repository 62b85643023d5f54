#!/usr/bin/env bash
# Installs the mingw-w64 cross toolchain and cross-builds, from Debian's own source
# packages, the static libraries the Windows plug-in and host link.
#
# Usage: scripts/windows/deps.sh [i686|x86_64|all]     (default: all)
#
# Each library is built at exactly the version of Debian's native -dev package here
# (when the archive has dropped that version's source for a newer security update,
# at the newest version it still has), into ${PICODEX_WINDOWS_DEPS:-/var/cache/picodex/windows-deps}/<arch>/
# (include/, lib/, lib/pkgconfig/). A stamp per library and version (holding a
# digest of its recipe) makes a second run take seconds; a new Debian version or a
# changed recipe rebuilds that library and the ones after it.
# Nothing is fetched from anywhere but Debian's archive.
set -euo pipefail

arch_arg=${1:-all}
case "$arch_arg" in
  i686|x86_64) arches=("$arch_arg") ;;
  all) arches=(i686 x86_64) ;;
  *) echo "usage: $0 [i686|x86_64|all]" >&2; exit 2 ;;
esac

cache=${PICODEX_WINDOWS_DEPS:-/var/cache/picodex/windows-deps}
jobs=${PICODEX_WINDOWS_JOBS:-2}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# --- toolchain --------------------------------------------------------------------

# The native -dev packages are listed too: their versions pin the sources built here.
packages=(
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64 mingw-w64-tools
  libz-mingw-w64-dev wine64 nasm dpkg-dev ccache cmake ninja-build pkg-config make
  libjpeg62-turbo-dev libturbojpeg0-dev libpng-dev libtiff-dev libopenjp2-7-dev libgif-dev
  libmng-dev libraw-dev libtinyxml2-dev
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}" >&2
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}"
fi

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9   # one build of the cache at a time (several clones may share it)

# --- Debian sources ---------------------------------------------------------------

# The deb-src entry covers the same archives and suites as the machine's deb entry.
src_list=/etc/apt/sources.list.d/picodex-src.sources
ensure_deb_src() {
  [[ -f $src_list ]] && return 0
  local main=/etc/apt/sources.list.d/debian.sources
  if [[ -f $main ]]; then
    sed -e 's/^Types:.*/Types: deb-src/' "$main" | $SUDO tee "$src_list" >/dev/null
  else
    # One-line sources.list: turn each deb line into a deb-src stanza of the same archive.
    grep -hE '^deb ' /etc/apt/sources.list | sed -E 's/^deb +(\[[^]]*\] +)?/deb-src \1/' |
      $SUDO tee /etc/apt/sources.list.d/picodex-src.list >/dev/null
    src_list=/etc/apt/sources.list.d/picodex-src.list
  fi
  $SUDO apt-get update -qq
}

# The source package behind a native -dev package, at the version installed here
# (else the one apt would install). The archive keeps only the newest security
# update of a package; when the installed version's source is gone, the newest
# source version that can still be fetched stands in, remembered per installed
# version so later runs need no network.
# resolve_source DEV SRCPKG -> sets `version` and `src` (the unpacked folder).
resolve_source() {
  local dev=$1 pkg=$2 v
  v=$(dpkg-query -W -f='${source:Version}' "$dev" 2>/dev/null || true)
  if [[ -z $v ]]; then
    v=$(apt-cache policy "$dev" | awk '/Candidate:/ {print $2}')
  fi
  [[ -n $v && $v != "(none)" ]] || { echo "no version of $dev known to apt" >&2; exit 1; }
  v=${v%+b[0-9]*}   # a binary-only rebuild (+bN) has the source of the version without it
  version=$v
  if [[ $pkg == - ]]; then src=-; return 0; fi
  local memo="$cache/src/${pkg}_${v#*:}.stand-in"
  if [[ -f $memo ]]; then version=$(cat "$memo"); fi
  src="$cache/src/${pkg}_${version#*:}"
  [[ -f $src/.unpacked ]] && return 0

  ensure_deb_src
  local candidates=("$v") other
  while read -r other; do
    [[ $other != "$v" ]] && candidates+=("$other")
  done < <(apt-cache showsrc --only-source "$pkg" 2>/dev/null | awk '/^Version:/ {print $2}' |
           sort -u | sort -r -V)
  for version in "${candidates[@]}"; do
    src="$cache/src/${pkg}_${version#*:}"
    if fetch_source "$pkg" "$version" "$src"; then
      if [[ $version != "$v" ]]; then
        echo "note: $pkg $v (installed) is gone from the archive; building $version" >&2
        echo "$version" >"$memo"
      fi
      return 0
    fi
  done
  echo "no source of $pkg could be fetched (tried ${candidates[*]})" >&2
  exit 1
}

fetch_source() {   # fetch_source SRCPKG VERSION DIR : unpacks with Debian's patches applied
  local pkg=$1 ver=$2 dir=$3
  rm -rf "$dir" "$dir.tmp"
  mkdir -p "$dir.tmp"
  if ! (cd "$dir.tmp" && apt-get source -qq --only-source "$pkg=$ver" >/dev/null 2>&1); then
    rm -rf "$dir.tmp"
    return 1
  fi
  local unpacked
  unpacked=$(find "$dir.tmp" -mindepth 1 -maxdepth 1 -type d | head -n1)
  mv "$unpacked" "$dir"
  rm -rf "$dir.tmp"
  touch "$dir/.unpacked"
}

# --- cross builds -----------------------------------------------------------------

# Per-arch settings used by the recipes below.
setup_arch() {
  arch=$1
  triple=$arch-w64-mingw32
  prefix="$cache/$arch"
  builds="$cache/build/$arch"
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$prefix/.stamps" "$builds"
  export CC="$triple-gcc-posix" CXX="$triple-g++-posix"
  export AR="$triple-ar" RANLIB="$triple-ranlib" RC="$triple-windres" STRIP="$triple-strip"
  export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH=""
  launcher=()
  if command -v ccache >/dev/null; then launcher=(ccache); fi
  toolchain="$repo/cmake/toolchains/mingw-$arch.cmake"
}

cmake_build() {   # cmake_build NAME SOURCE_DIR [cmake args...]
  local name=$1 src=$2; shift 2
  local b="$builds/$name"
  rm -rf "$b"
  mkdir -p "$b"
  # From inside the build folder, so that nothing can land in the caller's folder.
  cd "$b"
  PICODEX_WINDOWS_DEPS="$cache" nice cmake -S "$src" -B "$b" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" \
    -DCMAKE_INSTALL_INCLUDEDIR="$prefix/include" -DCMAKE_INSTALL_BINDIR="$prefix/bin" \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF \
    ${launcher:+-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache} \
    -Wno-dev "$@" >"$b.log" 2>&1 || { tail -n 40 "$b.log" >&2; return 1; }
  nice cmake --build "$b" -j "$jobs" >>"$b.log" 2>&1 || { tail -n 40 "$b.log" >&2; return 1; }
  cmake --install "$b" >>"$b.log" 2>&1 || { tail -n 40 "$b.log" >&2; return 1; }
  cd "$cache"
  rm -rf "$b"
}

cc_objects() {    # cc_objects OUT_DIR BASE_DIR COMPILER FLAGS... -- SOURCES (relative to BASE_DIR)
  local out=$1 base=$2 compiler=$3; shift 3
  local flags=()
  while [[ $1 != -- ]]; do flags+=("$1"); shift; done; shift
  mkdir -p "$out"
  local rel obj running=0
  for rel in "$@"; do
    obj=${rel//\//_}
    obj="$out/${obj%.*}.o"
    nice "${launcher[@]}" "$compiler" "${flags[@]}" -c "$base/$rel" -o "$obj" &
    running=$((running + 1))
    if (( running >= jobs )); then wait -n || return 1; running=$((running - 1)); fi
  done
  while (( running > 0 )); do wait -n || return 1; running=$((running - 1)); done
}

write_pc() {      # write_pc NAME VERSION DESCRIPTION LIBS [CFLAGS] [REQUIRES]
  cat >"$prefix/lib/pkgconfig/$1.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $3
Version: $2
Requires: ${6:-}
Libs: -L\${libdir} $4
Cflags: -I\${includedir} ${5:-}
EOF
}

# zlib: Debian ships it ready-built for mingw-w64; copied in so that the cache alone
# is the find root and the static archive is the only one there.
recipe_zlib() {
  local sys=/usr/$triple
  cp "$sys/include/zlib.h" "$sys/include/zconf.h" "$prefix/include/"
  cp "$sys/lib/libz.a" "$prefix/lib/"
  write_pc zlib "$1" "zlib compression library" "-lz"
}

recipe_jpeg() {
  cmake_build jpeg "$2" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON \
    -DWITH_JAVA=OFF -DCMAKE_SYSTEM_PROCESSOR="$arch" -DCMAKE_ASM_NASM_COMPILER=nasm -DREQUIRE_SIMD=ON
  rm -f "$prefix"/bin/*.exe
}

recipe_png() {
  cmake_build png "$2" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DPNG_FRAMEWORK=OFF -DSKIP_INSTALL_PROGRAMS=ON
  rm -f "$prefix"/bin/*.exe
}

# Only what the kit reads: deflate, JPEG-in-TIFF and the codecs built into libtiff.
recipe_tiff() {
  cmake_build tiff "$2" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
    -Dcxx=OFF -Dzlib=ON -Djpeg=ON -Dold-jpeg=ON -Djbig=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF \
    -Dlerc=OFF -Dlibdeflate=OFF -Dpixarlog=ON -Djpeg12=OFF
}

recipe_openjpeg() {
  cmake_build openjpeg "$2" -DBUILD_CODEC=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_TESTING=OFF \
    -DBUILD_JPIP=OFF -DBUILD_DOC=OFF
  # A static consumer on Windows must not see the symbols as imported from a DLL.
  sed -i -e 's/^Cflags: \(.*\)$/Cflags: \1 -DOPJ_STATIC/' "$prefix/lib/pkgconfig/libopenjp2.pc"
}

# giflib's own makefile builds shared objects the Unix way; the library is a handful
# of C files, compiled here directly.
recipe_gif() {
  local src=$2 o="$builds/gif"
  rm -rf "$o"
  cc_objects "$o" "$src" "$CC" -O2 -Wall -I"$src" -- \
    {dgif_lib,egif_lib,gifalloc,gif_err,gif_font,gif_hash,openbsd-reallocarray,quantize}.c
  rm -f "$prefix/lib/libgif.a"
  "$AR" rcs "$prefix/lib/libgif.a" "$o"/*.o
  cp "$src/gif_lib.h" "$prefix/include/"
  write_pc gif "$1" "GIF image library" "-lgif"
  rm -rf "$o"
}

# libmng with zlib and JPEG (JNG), with the feature set of a shared build (the kit
# asks for it with MNG_USE_SO); gamma correction only, no colour-management library.
recipe_mng() {
  local src=$2 o="$builds/mng"
  rm -rf "$o"
  local srcs=()
  mapfile -t srcs < <(cd "$src" && ls libmng_*.c)
  # jpeglib.h, which libmng.h includes, needs FILE declared first.
  cc_objects "$o" "$src" "$CC" -O2 -w -include stdio.h -I"$src" -I"$prefix/include" -DMNG_BUILD_SO \
    -- "${srcs[@]}"
  rm -f "$prefix/lib/libmng.a"
  "$AR" rcs "$prefix/lib/libmng.a" "$o"/*.o
  cp "$src"/libmng.h "$src"/libmng_conf.h "$src"/libmng_types.h "$prefix/include/"
  write_pc libmng "$1" "MNG/JNG animation library" "-lmng -ljpeg -lz"
  rm -rf "$o"
}

# libraw_r (the reentrant form), with JPEG (lossy DNG) and zlib (deflate DNG); the
# sources are those of its makefile (libraw_cxx.cpp only gathers the others again).
recipe_raw() {
  local src=$2 o="$builds/raw"
  rm -rf "$o"
  local srcs=()
  mapfile -t srcs < <(cd "$src" && find src -name '*.cpp' ! -name '*_ph.cpp' ! -name libraw_cxx.cpp | sort)
  cc_objects "$o" "$src" "$CXX" -O2 -w -I"$src" -I"$prefix/include" \
    -DLIBRAW_NODLL -DUSE_JPEG -DUSE_JPEG8 -DUSE_ZLIB -- "${srcs[@]}"
  rm -f "$prefix/lib/libraw_r.a"
  "$AR" rcs "$prefix/lib/libraw_r.a" "$o"/*.o
  rm -rf "$prefix/include/libraw"
  mkdir -p "$prefix/include/libraw"
  cp "$src"/libraw/*.h "$prefix/include/libraw/"
  write_pc libraw_r "$1" "Raw image decoder library (thread-safe)" \
    "-lraw_r -ljpeg -lz -lws2_32" "-I\${includedir}/libraw -DLIBRAW_NODLL"
  rm -rf "$o"
}

recipe_tinyxml2() {
  cmake_build tinyxml2 "$2" -Dtinyxml2_BUILD_TESTING=OFF -DBUILD_TESTING=OFF
}

# name  source-package  native -dev package whose version pins it
libs=(
  "zlib       -            libz-mingw-w64-dev"
  "jpeg       libjpeg-turbo libjpeg62-turbo-dev"
  "png        libpng1.6    libpng-dev"
  "tiff       tiff         libtiff-dev"
  "openjpeg   openjpeg2    libopenjp2-7-dev"
  "gif        giflib       libgif-dev"
  "mng        libmng       libmng-dev"
  "raw        libraw       libraw-dev"
  "tinyxml2   tinyxml2     libtinyxml2-dev"
)

for a in "${arches[@]}"; do
  setup_arch "$a"
  rebuilt=0
  for entry in "${libs[@]}"; do
    read -r name srcpkg dev <<<"$entry"
    resolve_source "$dev" "$srcpkg"
    digest=$(declare -f "recipe_$name" cmake_build cc_objects write_pc | sha1sum | cut -c1-12)
    stamp="$prefix/.stamps/$name-${version#*:}"
    # A rebuilt library below invalidates those linked against it.
    if [[ $rebuilt == 0 && -f $stamp && $(cat "$stamp") == "$digest" ]]; then
      continue
    fi
    echo "[$arch] $name $version" >&2
    start=$SECONDS
    rm -f "$prefix/.stamps/$name-"*
    "recipe_$name" "$version" "$src"
    echo "$digest" >"$stamp"
    echo "[$arch] $name done in $((SECONDS - start)) s" >&2
    rebuilt=1
  done
  rm -rf "$builds"
done
