#!/usr/bin/env bash
# Builds the build tree's package with cpack into a scratch folder and checks
# it as a distribution, a security review or a Windows user would:
#   check_packages.sh deb BUILD_DIR   lintian finds no error and no warning;
#       the architecture is the build's (amd64, i386) and the dependencies
#       are that system's; the binary is hardened; unpacked, it runs and
#       prints what the build's does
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
  deb) require_tool dpkg-shlibdeps dpkg-dev; require_tool lintian lintian ;;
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
  deb)
    package=$(ls "$work"/out/avx-report_*.deb) || fail "no .deb: $(ls "$work/out")"
    # Not a tag of any kind, pedantic and informational ones included.
    tags=$(lintian -I --pedantic --tag-display-limit 0 "$work"/out/*.deb 2>&1 |
      grep -v 'running with root privileges')
    [ -z "$tags" ] || fail "lintian: $tags"
    if [ "$(getconf LONG_BIT 2>/dev/null)" = 64 ] && readelf -h "$build_binary" | grep -q 'ELF32'; then
      architecture=i386
    else
      architecture=amd64
    fi
    [ "$(dpkg-deb -f "$package" Architecture)" = "$architecture" ] ||
      fail "Architecture: $(dpkg-deb -f "$package" Architecture), expected $architecture"
    [[ "$package" == *_"$architecture".deb ]] || fail "$(basename "$package") is not named for $architecture"
    # Depends names the packages of the libraries the two programs load
    # (the C library for avx_report; the C++ runtime, and where the build
    # has them Zydis and elfutils, for avx_explain), each with a version.
    depends=$(dpkg-deb -f "$package" Depends)
    names=$(tr ',' '\n' <<<"$depends" | sed -E 's/^ *([a-z0-9+.-]+) \(>= [0-9.~a-z+-]+\)$/\1/' | sort | tr '\n' ' ')
    # On this amd64 builder the i386 libraries are the multilib packages'
    # (libc6-i386, lib32stdc++6), which an i386 system calls libc6 and
    # libstdc++6.
    folder=x86_64-linux-gnu
    [ "$architecture" = i386 ] && folder=lib32
    loaded=$(readelf -d "$build_binary" "$build/explain/avx_explain" |
      sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u |
      while read -r library; do dpkg -S "*/$folder/$library" 2>/dev/null | sed 's/:.*//' | head -1; done |
      sed -e 's/^libc6-i386$/libc6/' -e 's/^lib32/lib/' | sort -u | tr '\n' ' ')
    [ "$names" = "$loaded" ] ||
      fail "Depends: $depends, expected the packages of the libraries the programs load ($loaded), each (>= VERSION)"
    folders_are_0755 "$(dpkg-deb -c "$package")"
    dpkg-deb -x "$package" "$work/root"
    # Its maintainer scripts enable the service and the timer as Debian
    # enables a package's units, and leave nothing of them after a purge:
    # run as dpkg runs them, on the unpacked tree (DPKG_ROOT).
    dpkg-deb -e "$package" "$work/control"
    maintainer_script() {  # maintainer_script NAME ARGUMENT
      DPKG_ROOT=$work/root DPKG_MAINTSCRIPT_PACKAGE=avx-report DPKG_MAINTSCRIPT_NAME=$1 \
        sh "$work/control/$1" "$2" >"$work/script.log" 2>&1 || fail "$1 $2: $(cat "$work/script.log")"
    }
    maintainer_script postinst configure
    for link in multi-user.target.wants/avx-report.service timers.target.wants/avx-report.timer; do
      [ -L "$work/root/etc/systemd/system/$link" ] || fail "postinst did not enable $link"
    done
    maintainer_script prerm remove
    maintainer_script postrm remove
    maintainer_script postrm purge
    left=$(find "$work/root/etc" "$work/root/var/lib/systemd" -name 'avx-report*' 2>/dev/null)
    [ -z "$left" ] || fail "left after a purge: $left"
    rm -rf "$work/root/etc" "$work/root/var"
    for file in usr/bin/avx_report usr/bin/avx_explain usr/share/man/man1/avx_report.1.gz \
      usr/share/man/man1/avx_explain.1.gz usr/share/doc/avx-report/copyright \
      usr/share/doc/avx-report/changelog.gz usr/share/doc/avx-report/README.md.gz \
      usr/share/doc/avx-report/platforms.md.gz usr/share/doc/avx-report/processors.md.gz; do
      [ -e "$work/root/$file" ] || fail "$file is not in the package"
    done
    binary=$work/root/usr/bin/avx_report
    explain=$work/root/usr/bin/avx_explain
    elf_hardened "$binary" || exit 1
    elf_hardened "$explain" || exit 1
    # With the shared library, the runtime, development and Python packages,
    # each depending on the runtime of its version.
    if ls "$work"/out/libavx-report1_*.deb >/dev/null 2>&1; then
      version=$(dpkg-deb -f "$package" Version)
      runtime=$(ls "$work"/out/libavx-report1_*.deb)
      development=$(ls "$work"/out/libavx-report-dev_*.deb) || fail "no development package"
      python=$(ls "$work"/out/python3-avx-report_*.deb) || fail "no Python package"
      [ "$(dpkg-deb -f "$development" Depends)" = "libavx-report1 (= $version)" ] ||
        fail "the development package depends on $(dpkg-deb -f "$development" Depends)"
      [[ "$(dpkg-deb -f "$python" Depends)" == "libavx-report1 (>= $version), python3:any" ]] ||
        fail "the Python package depends on $(dpkg-deb -f "$python" Depends)"
      [[ "$(dpkg-deb -f "$runtime" Depends)" =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] ||
        fail "the runtime depends on $(dpkg-deb -f "$runtime" Depends)"
      for part in "$runtime" "$development" "$python"; do
        dpkg-deb -x "$part" "$work/root"
        folders_are_0755 "$(dpkg-deb -c "$part")"
      done
      multiarch=$(find "$work/root/usr/lib" -name libavx_report.so.1 -printf '%h\n' | head -n 1)
      [ -n "$multiarch" ] || fail "no libavx_report.so.1 in the runtime package"
      for file in "$multiarch/libavx_report.so" "$multiarch/libavx_report_cpu.a" \
        "$multiarch/pkgconfig/avx_report.pc" "$multiarch/cmake/avx_report/avx_report-config.cmake" \
        "$work/root/usr/include/avx_report/avx_report.h" \
        "$work/root/usr/lib/python3/dist-packages/avx_report/__init__.py"; do
        [ -e "$file" ] || fail "${file#"$work/root"} is in no package"
      done
      if [ "$architecture" = amd64 ]; then
        require_tool python3 python3
        PYTHONPATH=$work/root/usr/lib/python3/dist-packages python3 -c \
          'import avx_report, sys; sys.exit(avx_report.version() != sys.argv[1])' "$version" ||
          fail "the packaged Python module does not load the packaged library"
      fi
    fi
    ;;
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
