#!/usr/bin/env bash
# Builds the build tree's package with cpack into a scratch folder and checks
# it as a security review or a Windows user would (the Debian packages are
# debian_packages.sh's):
#   check_packages.sh tgz BUILD_DIR   the binary is a hardened static PIE;
#       unpacked, it runs; every entry is listed once
#   check_packages.sh zip BUILD_DIR   avx_report.exe and avx_explain.exe (hardened, stripped),
#       LICENSE.txt and README.txt with CR LF line ends; it runs under Wine
# Every folder in the package is 0755, whatever the umask. The tools it
# needs must be installed (see require_tool.sh).
set -u
kind=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
here=$(dirname "$0")
source "$here/../shell/runner.sh"
source "$here/../shell/binary_properties.sh"
unset_override_variables

case $kind in
  zip) require_tool unzip unzip; require_wine ;;
esac
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$work/cpack.log")"
build_binary=$build/report/avx_report
[ "$kind" = zip ] && build_binary=$build/report/avx_report.exe
# Whether the build makes the shared library, which then travels along.
shared=$(sed -n 's/^AVX_REPORT_SHARED:BOOL=//p' "$build/CMakeCache.txt")
run_here "$build_binary" >"$work/want" 2>/dev/null || fail "the build's own binary fails"

folders_are_0755() {  # folders_are_0755 LISTING: tar-style "drwxr-xr-x ..." lines
  local wrong
  wrong=$(grep '^d' <<<"$1" | grep -v '^drwxr-xr-x')
  [ -z "$wrong" ] || fail "folders that are not 0755:"$'\n'"$wrong"
}

case $kind in
  tgz)
    package=$(ls "$work"/out/avx_report-*-static.tar.gz) || fail "no tarball: $(ls "$work/out")"
    listing=$(tar -tvzf "$package")
    folders_are_0755 "$listing"
    not_root=$(tar --numeric-owner -tvzf "$package" | awk '$2 != "0/0"')
    [ -z "$not_root" ] || fail "entries not owned by 0/0:"$'\n'"$not_root"
    duplicates=$(tar -tzf "$package" | sort | uniq -d)
    [ -z "$duplicates" ] || fail "listed more than once: $duplicates"
    tar -xzf "$package" -C "$work"
    top=$(ls -d "$work"/avx_report-*-static) || fail "no top folder in the tarball"
    if [ "$shared" = ON ] && [ -z "$(find "$top" -name 'libavx_report.so.1')" ]; then
      fail "the tarball holds no shared library"
    fi
    for file in bin/avx_report bin/avx_explain share/man/man1/avx_report.1.gz \
      share/man/man1/avx_explain.1.gz share/doc/avx_report/LICENSE \
      share/doc/avx_report/README.md share/doc/avx_report/platforms.md \
      share/doc/avx_report/processors.md; do
      [ -e "$top/$file" ] || fail "$file is not in the tarball"
    done
    binary=$top/bin/avx_report
    explain=$top/bin/avx_explain
    elf_self_contained "$binary" || exit 1
    elf_self_contained "$explain" || exit 1
    elf_hardened "$binary" "$build_binary" || exit 1
    elf_hardened "$explain" "$build/explain/avx_explain" || exit 1
    ;;
  zip)
    package=$(ls "$work"/out/avx_report-*-windows-x86_64.zip) || fail "no zip: $(ls "$work/out")"
    # No entry carries the builder's uid and gid (Info-ZIP's Unix extra fields).
    if zipinfo -v "$package" | grep -qiE 'Unix UID/GID|UID/GID'; then
      fail "the zip records the builder's uid and gid"
    fi
    unzip -q "$package" -d "$work/unpacked"
    top=$(ls -d "$work"/unpacked/avx_report-*-windows-x86_64) || fail "no top folder in the zip"
    contents="LICENSE.txt README.txt avx_explain.exe avx_report.exe "
    [ "$shared" = ON ] && contents+="libavx_report-1.dll "
    [ "$(cd "$top" && printf '%s ' *)" = "$contents" ] ||
      fail "the zip holds: $(cd "$top" && ls)"
    for text in LICENSE.txt README.txt; do
      lines=$(wc -l <"$top/$text")
      crlf=$(grep -c $'\r$' "$top/$text")
      { [ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ]; } || fail "$text: $crlf of $lines lines end in CR LF"
    done
    binary=$top/avx_report.exe
    explain=$top/avx_explain.exe
    version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
    pe_hardened "$binary" "$build_binary" "$version" || exit 1
    pe_hardened "$explain" "$build/explain/avx_explain.exe" "$version" || exit 1
    ;;
  *) fail "unknown package kind $kind" ;;
esac
run_here "$binary" >"$work/got" 2>/dev/null || fail "the packaged binary exits non-zero"
diff -u --label "the build's avx_report" --label "the packaged avx_report" "$work/want" "$work/got" ||
  fail "the packaged avx_report prints another report"
run_here "$explain" --version >"$work/explain_version" 2>/dev/null || fail "the packaged avx_explain exits non-zero"
grep -q '^avx_explain [0-9]' "$work/explain_version" || fail "the packaged avx_explain says: $(cat "$work/explain_version")"
