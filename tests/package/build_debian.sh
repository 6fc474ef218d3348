#!/usr/bin/env bash
# Builds the Debian packages from a copy of the tree, as a distribution's
# builder does:   build_debian.sh amd64|i386 TREE [nocheck]
# with the packages left beside TREE. amd64 runs the unit tests unless
# nocheck is given; i386 is a cross build, which cannot run them. This
# builder has the multilib GCC, which Debian's i686 cross compilers cannot
# be installed beside: the i386 build is handed it, with -m32.
set -eu
architecture=$1 tree=$2 check=${3:-}
jobs=$(nproc)
cd "$tree"
case $architecture in
  amd64)
    exec env DEB_BUILD_OPTIONS="parallel=$jobs $check" dpkg-buildpackage -us -uc -b ;;
  i386)
    exec env CC=gcc CXX=g++ DEB_CFLAGS_APPEND=-m32 DEB_CXXFLAGS_APPEND=-m32 DEB_LDFLAGS_APPEND=-m32 \
      DEB_BUILD_OPTIONS="parallel=$jobs nocheck" dpkg-buildpackage -us -uc -b -ai386 -Pcross,nocheck ;;
  *) echo "build_debian.sh: no such architecture: $architecture" >&2; exit 2 ;;
esac
