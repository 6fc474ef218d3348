#!/usr/bin/env bash
# Installs Debian packages when missing. Sourced by the other scripts; does
# nothing on a machine that has them all.
#   avx_report_install_deps build   what building and running the report needs
#   avx_report_install_deps test    everything the tests need as well

# Building and running the report, and avx_explain (whose JSON is nlohmann's,
# whose --binary and --run decode with Zydis, read ELF and DWARF with
# elfutils, found through pkg-config, and demangle with libiberty).
avx_report_build_packages=(cmake g++ make pkg-config nlohmann-json3-dev libzydis-dev libelf-dev libdw-dev
  libiberty-dev)
# Every test: the second compiler and the analysers, the test frameworks
# (GoogleTest's sources too, for the cross builds), the emulators, the
# packaging tools, a kernel for the boot tests, the 32-bit and Windows
# toolchains with Wine, and what operators run beside avx_explain
# (node_exporter, Prometheus and its promtool, systemd-analyze for the
# units, PyYAML for the Kubernetes manifests, venv for pip's install of the
# Python module), and Debian's packaging tools for the source package in
# debian/, with the i386 C and C++ runtimes that its i386 packages'
# dependencies are read off (i386 is added to dpkg's architectures for
# them). The i386 packages are built with the multilib GCC, as the i686
# builds are: Debian's i686 cross compilers cannot be installed beside it;
# their binutils can, and a cross build's dh_strip and dh_dwz call them.
# shellcheck disable=SC2034 # read through the name reference below
avx_report_test_packages=("${avx_report_build_packages[@]}" clang clang-format clang-tidy cppcheck
  libclang-rt-14-dev llvm llvm-16 libgtest-dev libgmock-dev googletest libbenchmark-dev
  qemu-user qemu-user-static valgrind gdb hyperfine time binutils python3 man-db xz-utils
  dpkg-dev lintian unzip shellcheck abigail-tools
  qemu-system-x86 linux-image-cloud-amd64 cpio
  ansible-core openssh-server openssh-client mount iproute2 git
  prometheus prometheus-node-exporter systemd python3-yaml python3-venv
  gcc-multilib g++-multilib
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 wine
  build-essential debhelper dh-python binutils-i686-linux-gnu libc6:i386 libstdc++6:i386 libgcc-s1:i386)

avx_report_install_deps() {
  local -n wanted="avx_report_${1}_packages"
  local missing=()
  local package
  for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  if [[ " ${missing[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
  fi
  "${sudo[@]}" apt-get update -qq
  # INITRD=No: the kernel serves the boot tests, which bring their own
  # initramfs, so Debian need not build one.
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive INITRD=No apt-get install -y -qq \
    --no-install-recommends "${missing[@]}" >/dev/null
}
