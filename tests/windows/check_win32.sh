#!/usr/bin/env bash
# Static checks of the 32-bit Windows build, which this machine cannot run: the DLL
# and the program are PE32 i386, the DLL exports the entry point and nothing else,
# both import only from the system's own DLLs (the toolchain runtime and the codec
# libraries are linked in), and every interface method is __stdcall as the compiler
# emits it.
# Usage: tests/windows/check_win32.sh [BUILD_DIR]      (default: build-win32)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-win32}
triple=i686-w64-mingw32
objdump=$triple-objdump
nm=$triple-nm
cxx=$triple-g++-posix
entry=PHOTO_PLUGIN_GetPrimaryComponent
failures=0
pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# DLLs every Windows installation has: the Win32 subsystems, the C runtime (msvcrt,
# the universal CRT and its api-ms-win-* forwarders) and the crypto provider.
system_dll='^(kernel32|user32|gdi32|advapi32|shell32|shlwapi|ole32|oleaut32|comctl32|comdlg32|version|msvcrt|ucrtbase|bcrypt|ws2_32|winmm|uxtheme|msimg32|usp10|imm32|crypt32|dwmapi|api-ms-win-[a-z0-9-]+)\.dll$'

check_pe32() {  # FILE
  local file=$1 name
  name=$(basename "$file")
  if [[ ! -f $file ]]; then
    fail "$name: not built ($file)"
    return 1
  fi
  local header
  header=$("$objdump" -p "$file" 2>&1)
  if grep -q 'file format pei-i386' <<<"$header" && grep -Eq 'Magic[[:space:]]+010b' <<<"$header"; then
    pass "$name is PE32 i386"
  else
    fail "$name is not PE32 i386: $(grep -m1 'file format' <<<"$header")"
  fi
  local imports bad
  imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$header")
  bad=$(tr 'A-Z' 'a-z' <<<"$imports" | grep -Ev "$system_dll" || true)
  if [[ -z $imports ]]; then
    fail "$name imports nothing (not a linked image?)"
  elif [[ -n $bad ]]; then
    fail "$name imports non-system DLLs: $(tr '\n' ' ' <<<"$bad")"
  else
    pass "$name imports only system DLLs: $(tr '\n' ' ' <<<"$imports")"
  fi
}

dll=$build/picodex.dll
if check_pe32 "$dll"; then
  exports=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[[[:space:]]*[0-9]*\] //p')
  if [[ $exports == "$entry" ]]; then
    pass "picodex.dll exports exactly $entry"
  else
    fail "picodex.dll exports: ${exports:-nothing} (want exactly $entry)"
  fi
  # The entry point is __stdcall: it pops its one pointer argument ("ret $0x4").
  base=$("$objdump" -p "$dll" | awk '$1 == "ImageBase" {print $2}')
  rva=$("$objdump" -p "$dll" | awk '/Export RVA/ {print $(NF - 2); exit}')
  if [[ -n $base && -n $rva ]]; then
    start=$(printf '0x%x' $((0x$base + 0x$rva)))
    stop=$(printf '0x%x' $((0x$base + 0x$rva + 64)))
    code=$("$objdump" -d --no-show-raw-insn --start-address="$start" --stop-address="$stop" "$dll" | grep -m1 -E '\bret')
    if grep -Eq 'ret[[:space:]]+\$0x4' <<<"$code"; then
      pass "the entry point returns with 'ret \$0x4' (__stdcall, one argument)"
    else
      fail "the entry point does not pop its argument: ${code:-no ret found}"
    fi
  else
    fail "cannot find the entry point's address in picodex.dll"
  fi
fi
check_pe32 "$build/picodex.exe"

# Every method of every interface, as a member-function pointer, has the __stdcall
# type. The list is read from the contract header, so a method added later without
# the convention is caught too.
probe=$tmp/stdcall_probe.cpp
{
  echo '#include "picodex/interfaces.h"'
  echo 'template <class R, class C, class... A> constexpr bool IsStdcall(R (__stdcall C::*)(A...)) { return true; }'
  echo 'template <class R, class C, class... A> constexpr bool IsStdcall(R (C::*)(A...)) { return false; }'
  awk '
    /^class [A-Za-z0-9_]+/ { cls = $2; sub(/[^A-Za-z0-9_].*/, "", cls) }
    /virtual / {
      line = $0
      if (match(line, /[A-Za-z0-9_]+\(/)) {
        method = substr(line, RSTART, RLENGTH - 1)
        printf "static_assert(IsStdcall(&picodex::%s::%s), \"%s::%s is not __stdcall\");\n", cls, method, cls, method
      }
    }' "$root/include/picodex/interfaces.h"
} >"$probe"
methods=$(grep -c static_assert "$probe")
if [[ $methods -lt 40 ]]; then
  fail "read only $methods interface methods from interfaces.h"
elif "$cxx" -std=c++20 -fsyntax-only -I"$root/include" "$probe" 2>"$tmp/probe.err"; then
  pass "all $methods interface methods are __stdcall on i686"
else
  fail "interface methods without __stdcall:"
  grep -o '[A-Za-z0-9_]*::[A-Za-z0-9_]* is not __stdcall' "$tmp/probe.err" | sort -u | sed 's/^/  /'
fi

# The plug-in's and the host's implementations as compiled: a __stdcall function
# carries its argument size (@N) in its symbol. A class counts as implementing the
# contract when any of its functions is __stdcall; every function of such a class
# named like an interface method must be. Thunks for second bases only adjust
# `this` and jump to the decorated function, and .cold parts are pieces of one, so
# they are left out.
names=$(sed -n 's/.*PICODEX_STDCALL \([A-Za-z0-9_]*\)(.*/\1/p' "$root/include/picodex/interfaces.h" | sort -u | paste -sd'|')
objects=$(find "$build" \( -name '*.obj' -o -name '*.o' \) 2>/dev/null | grep -v -e CMakeScratch -e /tests/ -e CompilerId)
if [[ -z $objects ]]; then
  fail "no object files under $build"
else
  # shellcheck disable=SC2086
  "$nm" -C --defined-only $objects 2>/dev/null |
    awk '$2 == "T" || $2 == "t" || $2 == "W" || $2 == "w"' | cut -d' ' -f3- |
    grep -v -e '^non-virtual thunk' -e '^virtual thunk' -e '\.cold$' -e '\[clone ' | sort -u >"$tmp/functions"
  # The class of "picodex::host::HostImage::GetBits()@4" is "picodex::host::HostImage".
  grep -E '@[0-9]+$' "$tmp/functions" | sed -E 's/::[A-Za-z0-9_]+\(.*$//' | sort -u >"$tmp/classes"
  grep -E "^picodex::[A-Za-z0-9_:]*::($names)\(" "$tmp/functions" |
    awk 'NR == FNR { implementer[$0] = 1; next }
         { cls = $0; sub(/::[A-Za-z0-9_]+\(.*$/, "", cls); if (cls in implementer) print }' "$tmp/classes" - >"$tmp/methods"
  grep -Ev '@[0-9]+$' "$tmp/methods" >"$tmp/plain" || true
  if [[ ! -s $tmp/methods ]]; then
    fail "found no implementations of interface methods in $build"
  elif [[ -s $tmp/plain ]]; then
    fail "implementations compiled without __stdcall:"
    sed 's/^/  /' "$tmp/plain"
  else
    pass "$(wc -l <"$tmp/methods") implementations of interface methods in $(wc -l <"$tmp/classes") classes are __stdcall (@N symbols)"
  fi
fi

if [[ $failures -gt 0 ]]; then
  echo "check_win32: $failures check(s) failed"
  exit 1
fi
echo "check_win32: all checks passed"
