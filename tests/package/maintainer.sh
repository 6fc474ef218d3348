#!/usr/bin/env bash
# The Debian packages' Maintainer, as the builder's environment names it:
#   maintainer.sh SOURCE_DIR WORK_DIR
# DEBEMAIL in the "Name <address>" form dch documents names it alone;
# DEBEMAIL with DEBFULLNAME too; a configure with new values takes them,
# whatever an earlier one found; AVX_REPORT_MAINTAINER wins over both.
set -u
source_dir=$1 work=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
contact() {  # contact [VARIABLE=value...] [-- CMAKE_ARGUMENTS...]: the Maintainer configured
  local environment=() arguments=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do environment+=("$1"); shift; done
  [ $# -gt 0 ] && { shift; arguments=("$@"); }
  env -u DEBEMAIL -u DEBFULLNAME "${environment[@]}" cmake -S "$source_dir" -B "$work" \
    -DAVX_REPORT_TESTS=OFF "${arguments[@]}" >/dev/null 2>&1 || fail "configuring failed"
  sed -n 's/^set(CPACK_PACKAGE_CONTACT "\(.*\)")$/\1/p' "$work/CPackConfig.cmake"
}
check() {  # check WHAT EXPECTED ACTUAL
  [ "$3" = "$2" ] || fail "$1: Maintainer '$3', expected '$2'"
}
check "no variables" "The avx_report authors <avx-report@users.noreply.github.com>" "$(contact)"
check "DEBEMAIL in its Name <address> form" "Jane Doe <jane@example.org>" \
  "$(contact 'DEBEMAIL=Jane Doe <jane@example.org>')"
check "DEBEMAIL and DEBFULLNAME" "John Roe <john@example.org>" \
  "$(contact DEBEMAIL=john@example.org 'DEBFULLNAME=John Roe')"
check "a configure without them again" "The avx_report authors <avx-report@users.noreply.github.com>" \
  "$(contact)"
check "AVX_REPORT_MAINTAINER" "Packager <packager@example.org>" \
  "$(contact 'DEBEMAIL=Jane Doe <jane@example.org>' -- '-DAVX_REPORT_MAINTAINER=Packager <packager@example.org>')"
