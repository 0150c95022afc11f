#!/usr/bin/env bash
# Installs, with apt-get, whatever the build and the tests need and is
# missing, and the Debian packages named as arguments.
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libcli11-dev midicsv mma
          libxml2-utils librsvg2-bin
          pybind11-dev python3-dev python3-numpy python3-pytest python3-dask python3-distributed
          python3-setuptools python3-wheel python3-venv python3-pip
          libcpp-httplib-dev chromium chromium-driver python3-selenium "$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
