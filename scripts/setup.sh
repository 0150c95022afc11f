#!/usr/bin/env bash
# Installs, with apt-get, whatever the build and the tests need and is
# missing, and the Debian packages named as arguments.
set -euo pipefail

packages=(
  # the build: compilers (gcc also gives the C compiler that examples/embed
  # uses), CMake with Ninja and Make, pkg-config for the libraries found
  # through it, the libraries and the test frameworks
  cmake ninja-build make pkgconf g++ gcc clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libcli11-dev libcpp-httplib-dev
  # rendering songs to audio: the synthesizer, the WAV and FLAC writer, a
  # General-MIDI SoundFont (the full one, and a small one), and sox, which
  # the tests read the audio with
  libfluidsynth-dev libsndfile1-dev fluid-soundfont-gm timgm6mb-soundfont sox
  # the tests' outside checks: another MIDI reader, a MIDI maker, an SVG
  # checker and renderer
  midicsv mma libxml2-utils librsvg2-bin
  # the power-cut test: a loop-mounted ext4 image (losetup, mount, mkfs.ext4)
  mount e2fsprogs
  # the Python package, its tests, its wheel and Dask
  pybind11-dev python3-dev python3-numpy python3-pytest python3-dask python3-distributed
  # another MIDI reader for the Python tests of zorp.Song, and its acceptance check
  python3-mido
  python3-venv python3-setuptools python3-wheel python3-pip
  # the page's tests in a real browser
  chromium chromium-driver python3-selenium
  # ones asked for by name
  "$@")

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
