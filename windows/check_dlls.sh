#!/usr/bin/env bash
# Static checks of converter DLLs, from their export and import tables:
#   check_dlls.sh <objdump> <pe format> <dll>...
# e.g. check_dlls.sh i686-w64-mingw32-objdump pei-i386 build-mingw32/plugins/*.dll
# Each DLL must be of the given format, export exactly one function under
# the undecorated name ZorpConvert, import from no DLL but the system's own
# (kernel32 and the system C library msvcrt), and, for 32-bit code, return
# with a plain ret: the caller removes the arguments (cdecl), where a
# stdcall function would end in "ret $0x2c". Prints one line per DLL and
# exits 1 when any check failed.
set -uo pipefail

if (($# < 3)); then
  echo "usage: $0 <objdump> <pe format> <dll>..." >&2
  exit 2
fi
objdump=$1
format=$2
shift 2

allowed_imports="kernel32.dll msvcrt.dll"
failed=0

fail() {
  echo "FAIL $dll: $*"
  failed=1
  ok=0
}

for dll in "$@"; do
  ok=1
  if ! headers=$("$objdump" -p "$dll" 2>&1); then
    fail "objdump cannot read it: $headers"
    continue
  fi

  actual_format=$(sed -n 's/.*file format \(.*\)$/\1/p' <<<"$headers" | head -n1)
  [[ $actual_format == "$format" ]] || fail "file format '$actual_format', expected '$format'"

  # Exported names: the lines "[ n] name" after "[Ordinal/Name Pointer] Table".
  names=$(awk '/\[Ordinal\/Name Pointer\] Table/ {inside = 1; next}
               inside && /^[[:space:]]*\[ *[0-9]+\]/ {sub(/^[[:space:]]*\[ *[0-9]+\] */, ""); print; next}
               inside {inside = 0}' <<<"$headers" | sort -u)
  [[ $names == "ZorpConvert" ]] || fail "exports '$(tr '\n' ' ' <<<"$names")', expected only ZorpConvert"
  functions=$(sed -n 's/^[[:space:]]*Export Address Table[[:space:]]\+\([0-9a-fA-F]\+\)$/\1/p' <<<"$headers" | head -n1)
  [[ -n $functions && $((16#$functions)) -eq 1 ]] ||
    fail "export address table holds ${functions:-no} entries, expected 1"

  while read -r imported; do
    [[ -z $imported ]] && continue
    lower=${imported,,}
    [[ " $allowed_imports " == *" $lower "* ]] || fail "imports from $imported, not a system DLL"
  done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")

  if [[ $format == pei-i386 ]]; then
    # 32-bit C symbols carry a leading underscore; cdecl adds nothing else.
    code=$("$objdump" -d --disassemble=_ZorpConvert "$dll" 2>&1)
    if ! grep -q '<_ZorpConvert>:' <<<"$code"; then
      fail "no symbol _ZorpConvert to disassemble"
    elif grep -Eq '\sret[lw]?\s+\$0x' <<<"$code"; then
      fail "ZorpConvert removes its own arguments (ret \$n): not cdecl"
    elif ! grep -Eq '\sret[lw]?\s*$' <<<"$code"; then
      fail "no plain ret found in ZorpConvert"
    fi
  fi

  imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr '\n' ' ')
  ((ok)) && echo "ok   $dll: exports only ZorpConvert, imports $imports"
done
exit $failed
