#!/usr/bin/env bash
# The Windows DLLs, built and tested in one command:
#   1. installs, with apt-get, the MinGW-w64 cross compilers and wine64 when missing
#      (and what the Linux build needs, through setup.sh);
#   2. builds the 32-bit DLLs (preset mingw32, the form the hosts load) and the
#      64-bit DLLs with the Windows test host (preset mingw64);
#   3. checks the export and import tables of both sets, and that the check
#      refuses DLLs with a decorated name, a second export or a foreign DLL;
#   4. runs the Windows test host under wine64 on every end-to-end case
#      against the 64-bit DLLs and compares each list with the Linux plug-in's
#      (tests/windows_parity_test, which builds the Linux plug-ins too).
# Build folders: build-mingw32, build-mingw64 and build (the default preset)
# in the source tree, or those named by ZORP_WIN32_BUILD, ZORP_WIN64_BUILD
# and ZORP_LINUX_BUILD.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
win32=${ZORP_WIN32_BUILD:-$source_dir/build-mingw32}
win64=${ZORP_WIN64_BUILD:-$source_dir/build-mingw64}
linux=${ZORP_LINUX_BUILD:-$source_dir/build}
started=$SECONDS
phase() { echo "== $1 (at $((SECONDS - started)) s)"; }

phase "installing what is missing"
bash scripts/setup.sh g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine64

phase "building the 32-bit DLLs in $win32"
cmake --preset mingw32 -B "$win32" >/dev/null
cmake --build "$win32"
phase "building the 64-bit DLLs and the Windows test host in $win64"
cmake --preset mingw64 -B "$win64" >/dev/null
cmake --build "$win64"

phase "checking export and import tables"
shopt -s nullglob
dlls32=("$win32"/plugins/*.dll)
dlls64=("$win64"/plugins/*.dll)
if ((${#dlls32[@]} == 0 || ${#dlls32[@]} != ${#dlls64[@]})); then
  echo "windows: ${#dlls32[@]} 32-bit and ${#dlls64[@]} 64-bit DLLs built" >&2
  exit 1
fi
bash windows/check_dlls.sh i686-w64-mingw32-objdump pei-i386 "${dlls32[@]}"
bash windows/check_dlls.sh x86_64-w64-mingw32-objdump pei-x86-64 "${dlls64[@]}"
for faulty in "$win32"/windows/check_fixtures/*.dll; do
  if bash windows/check_dlls.sh i686-w64-mingw32-objdump pei-i386 "$faulty" >/dev/null; then
    echo "windows: the check passed $faulty, which it must refuse" >&2
    exit 1
  fi
  echo "refused as it must be: $(basename "$faulty")"
done

phase "comparing the 64-bit DLLs under wine64 with the Linux plug-ins"
[[ -f $linux/CMakeCache.txt ]] || cmake --preset default -B "$linux" >/dev/null
cmake --build "$linux" --target windows_parity_test
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ZORP_WINDOWS_BUILD=$win64 "$linux/tests/windows_parity_test" 2>&1 | tee "$log"
if grep -q '\[  SKIPPED \]' "$log"; then
  echo "windows: the parity test was skipped, so nothing was compared" >&2
  exit 1
fi
phase "done"
