#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing vell need.
# Installs only what is missing; costs nothing when everything is there.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config
  # tests and benchmarks
  googletest libgtest-dev libbenchmark-dev python3
  # reference decoders for the CHD decoder benchmark (never linked into vell)
  zlib1g-dev liblzma-dev libflac-dev
  # fuzz targets (clang's libFuzzer and sanitizer runtimes)
  clang libclang-rt-14-dev
  # the bundled C compiler for recompiled modules
  tcc
  # windows, audio and input
  libsdl2-dev
  # independent oracles used by the tests: SH-2 assembler and compiler,
  # ISO 9660 writer, CHD maker, FLAC encoder, xz
  binutils-sh-elf gcc-sh4-linux-gnu xorriso mame-tools flac xz-utils
  # 68000 assembler for sound-CPU programs; pictures and sound measured by python
  binutils-m68k-linux-gnu python3-numpy python3-pil
  # user-mode SH-4 emulator that checks the SH-2 kit's programs
  qemu-user
  # a real X server for window tests
  xvfb xauth xdotool
  # the Debian package (`--target package`) and the checks of it: dependencies
  # computed by dpkg-shlibdeps, lintian, the menu entry's validator, the manual page
  dpkg-dev lintian desktop-file-utils man-db bsdextrautils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}" >&2
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
