#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Sourced by the other scripts; does nothing on a machine that has them all.
avx_report_packages=(cmake g++ clang clang-format clang-tidy cppcheck libclang-rt-14-dev make
  libgtest-dev libgmock-dev libbenchmark-dev
  qemu-user valgrind gdb hyperfine time binutils python3)

avx_report_install_deps() {
  local missing=()
  local package
  for package in "${avx_report_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}
