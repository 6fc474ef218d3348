#!/usr/bin/env bash
# Builds the build tree's package with cpack into a scratch folder and checks
# it as a distribution would:
#   check_packages.sh deb BUILD_DIR   lintian finds no error; unpacked, the
#                                     binary runs and prints what the build's does
#   check_packages.sh tgz BUILD_DIR   unpacked, the binary is static and runs
# The tools it needs (dpkg-shlibdeps, lintian) must be installed (see
# require_tool.sh).
set -u
kind=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "$0")/../e2e/runner.sh"
unset_override_variables

[ "$kind" = deb ] && { require_tool dpkg-shlibdeps dpkg-dev; require_tool lintian lintian; }
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$work/cpack.log")"
"$build/report/avx_report" >"$work/want" || fail "the build's own binary fails"

case $kind in
  deb)
    package=$(ls "$work"/out/avx-report_*.deb) || fail "no .deb: $(ls "$work/out")"
    # lintian refuses nothing of an error's weight; warnings are shown.
    lintian --fail-on error --no-tag-display-limit "$package" 2>&1 |
      grep -v 'running with root privileges' >&2
    [ "${PIPESTATUS[0]}" -eq 0 ] || fail "lintian found errors in $(basename "$package")"
    dpkg-deb -f "$package" Package Depends | grep -q '^Depends: libc6' ||
      fail "the dependencies were not read off the binary: $(dpkg-deb -f "$package" Depends)"
    dpkg-deb -x "$package" "$work/root"
    for file in usr/bin/avx_report usr/share/man/man1/avx_report.1.gz usr/share/doc/avx-report/copyright; do
      [ -e "$work/root/$file" ] || fail "$file is not in the package"
    done
    binary=$work/root/usr/bin/avx_report
    ;;
  tgz)
    package=$(ls "$work"/out/avx_report-*-static.tar.gz) || fail "no tarball: $(ls "$work/out")"
    tar -xzf "$package" -C "$work"
    binary=$(ls "$work"/avx_report-*-static/bin/avx_report) || fail "no bin/avx_report in the tarball"
    [ -e "$(dirname "$binary")/../share/man/man1/avx_report.1.gz" ] || fail "no manual page in the tarball"
    readelf -d "$binary" | grep -q 'There is no dynamic section' || fail "the tarball's binary is not static"
    ;;
  *) fail "unknown package kind $kind" ;;
esac
"$binary" >"$work/got" || fail "the packaged binary exits non-zero"
diff -u --label "the build's avx_report" --label "the packaged avx_report" "$work/want" "$work/got"
