#!/usr/bin/env bash
# The Debian packages as a distribution builds them, from debian/ alone:
#   debian_packages.sh SOURCE_DIR BUILD_DIR WORK_DIR
# BUILD_DIR is this configuration's build, whose avx_report prints the
# report the packaged ones must print.
# - dpkg-buildpackage -us -uc -b, offline, from a copy of the tree
#   (build_debian.sh): amd64 with its unit tests, and i386 as a cross build;
#   each gives avx-report, libavx-report1, libavx-report-dev and
#   python3-avx-report, and the debug symbols' packages
# - lintian finds no tag of any kind, pedantic and informational included,
#   in the binary packages or the source package
# - each package's Architecture, Multi-Arch and Depends; the runtime's
#   symbols file as cpu/abi/functions.txt gives it
# - the programs hardened, and printing the build's report, i386's too
# - installed with dpkg into a throwaway root (an overlay of this system in
#   a mount namespace of its own): the amd64 and i386 libraries side by
#   side, the Python module byte-compiled on install, known to
#   importlib.metadata and loading the packaged library, its __pycache__
#   gone when it is removed; the service's command installed where the unit
#   names it and the units verifying as installed, the timer enabled on
#   install and nothing of the units left after a purge
set -u
source_dir=$(cd "$1" && pwd) build=$2 work=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
here=$(dirname "$0")
source "$here/../shell/require_tool.sh"
source "$here/../shell/binary_properties.sh"
source "$here/../shell/tree_copy.sh"
source "$here/../shell/mount_namespace.sh"
require_tool dpkg-buildpackage dpkg-dev
require_tool dh debhelper
require_tool dh_python3 dh-python
require_tool lintian lintian
require_tool unshare util-linux
for runtime in libc6:i386 libstdc++6:i386 libgcc-s1:i386; do
  dpkg-query -W -f='${Status}' "$runtime" 2>/dev/null | grep -q 'install ok installed' ||
    missing_tool "$runtime (the i386 packages' dependencies are read off it)" \
      "$runtime, after dpkg --add-architecture i386"
done
version=$(awk '/^project.avx_report VERSION / { print $3 }' "$source_dir/CMakeLists.txt")
rm -rf "$work"
mkdir -p "$work"

# One copy of the tree per architecture, as a clone has it: a build
# writes its folders into debian/.
for architecture in amd64 i386; do
  tree=$work/$architecture/avx-report-$version
  copy_tree "$source_dir" "$tree" || fail "cannot copy the tree"
  # The source package too, for lintian, before a build writes into the tree.
  if [ $architecture = amd64 ]; then
    (cd "$work/amd64" && dpkg-source -b "avx-report-$version" >"$work/amd64/source.log" 2>&1) ||
      fail "dpkg-source -b: $(cat "$work/amd64/source.log")"
  fi
  bash "$here/build_debian.sh" $architecture "$tree" >"$work/$architecture/build.log" 2>&1 ||
    fail "dpkg-buildpackage for $architecture: $(tail -n 30 "$work/$architecture/build.log")"
done
grep -qE '^100% tests passed, 0 tests failed out of [1-9]' "$work/amd64/build.log" ||
  fail "the amd64 build ran no unit tests, or some failed"

tags=$(lintian -I --pedantic --tag-display-limit 0 "$work"/amd64/*.dsc "$work"/amd64/*.deb "$work"/i386/*.deb 2>&1 |
  grep -v 'running with root privileges')
[ -z "$tags" ] || fail "lintian: $tags"

field() { dpkg-deb -f "$1" "$2"; }
expect_field() {  # expect_field DEB FIELD VALUE
  [ "$(field "$1" "$2")" = "$3" ] || fail "$(basename "$1"): $2: $(field "$1" "$2"), expected $3"
}
# The packages of the libraries BINARY... load, as this system's dpkg knows
# them in the architecture's folder.
packages_loaded_by() {  # packages_loaded_by FOLDER BINARY...
  local folder=$1
  shift
  readelf -d "$@" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u |
    while read -r library; do dpkg -S "*/$folder/$library" 2>/dev/null | sed 's/:.*//' | head -n 1; done |
    sort -u | tr '\n' ' '
}
depends_names() {  # the package names in Depends, each of which must carry a (>= VERSION)
  tr ',' '\n' <<<"$1" | sed -E 's/^ *([a-z0-9+.-]+) \(>= [0-9.~a-z+-]+\)$/\1/' | sort | tr '\n' ' '
}

python=$work/amd64/python3-avx-report_${version}_all.deb
[ -f "$python" ] || fail "no python3-avx-report_${version}_all.deb: $(ls "$work/amd64")"
cmp -s "$python" "$work/i386/python3-avx-report_${version}_all.deb" ||
  fail "the Architecture: all Python package differs between the amd64 and i386 builds"
expect_field "$python" Architecture all
expect_field "$python" Multi-Arch foreign
expect_field "$python" Depends "libavx-report1 (>= $version), python3:any"

for architecture in amd64 i386; do
  folder=x86_64-linux-gnu
  [ $architecture = i386 ] && folder=i386-linux-gnu
  programs=$work/$architecture/avx-report_${version}_${architecture}.deb
  runtime=$work/$architecture/libavx-report1_${version}_${architecture}.deb
  development=$work/$architecture/libavx-report-dev_${version}_${architecture}.deb
  for deb in "$programs" "$runtime" "$development"; do
    [ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work/$architecture")"
    expect_field "$deb" Architecture $architecture
    wrong=$(dpkg-deb -c "$deb" | grep '^d' | grep -v '^drwxr-xr-x')
    [ -z "$wrong" ] || fail "$(basename "$deb"): folders that are not 0755: $wrong"
  done
  expect_field "$programs" Multi-Arch foreign
  expect_field "$runtime" Multi-Arch same
  expect_field "$development" Multi-Arch same
  expect_field "$development" Depends "libavx-report1 (= $version)"

  root=$work/$architecture/root
  dpkg-deb -x "$programs" "$root"
  dpkg-deb -x "$runtime" "$root"
  dpkg-deb -x "$development" "$root"
  for file in usr/bin/avx_report usr/bin/avx_explain usr/share/man/man1/avx_report.1.gz \
    usr/share/man/man1/avx_explain.1.gz usr/share/doc/avx-report/copyright \
    usr/share/doc/avx-report/changelog.gz usr/share/doc/avx-report/README.md.gz \
    lib/systemd/system/avx-report.service lib/systemd/system/avx-report.timer \
    usr/libexec/avx-report/write-facts \
    "usr/lib/$folder/libavx_report.so.1" "usr/lib/$folder/libavx_report.so" \
    "usr/lib/$folder/libavx_report_cpu.a" "usr/lib/$folder/libavx_report.a" \
    "usr/lib/$folder/pkgconfig/avx_report.pc" "usr/lib/$folder/cmake/avx_report/avx_report-config.cmake" \
    usr/include/avx_report/avx_report.h; do
    [ -e "$root/$file" ] || fail "$file is in no $architecture package"
  done
  # The copyright file's licence is LICENSE's, as DEP-5 folds it.
  sed -n '/^Permission/,$p' "$source_dir/LICENSE" | sed -e 's/^$/./' -e 's/^/ /' >"$work/licence"
  sed -n '/^ Permission/,$p' "$root/usr/share/doc/avx-report/copyright" |
    diff -u --label LICENSE --label copyright "$work/licence" - || fail "debian/copyright's licence is not LICENSE's"
  elf_hardened "$root/usr/bin/avx_report" || exit 1
  elf_hardened "$root/usr/bin/avx_explain" || exit 1
  elf_hardened "$root/usr/lib/$folder/libavx_report.so.1" || exit 1

  # Depends names the packages of what the programs load (the C library
  # for avx_report; the C++ runtime, and where the build has them Zydis and
  # elfutils, for avx_explain), each with a version; the library loads the
  # C library alone.
  loaded=$(packages_loaded_by "$folder" "$root/usr/bin/avx_report" "$root/usr/bin/avx_explain")
  [ "$(depends_names "$(field "$programs" Depends)")" = "$loaded" ] ||
    fail "$(basename "$programs"): Depends: $(field "$programs" Depends), expected the packages of ($loaded) each (>= VERSION)"
  [ "$(depends_names "$(field "$runtime" Depends)")" = "libc6 " ] ||
    fail "$(basename "$runtime"): Depends: $(field "$runtime" Depends)"

  # The symbols file: the library's line, then every function of
  # cpu/abi/functions.txt and each version node, at its minimum version
  # (dpkg-gensymbols sorts them).
  dpkg-deb -e "$runtime" "$work/$architecture/runtime-control"
  expected_symbols=$work/$architecture/expected.symbols
  {
    echo "libavx_report.so.1 libavx-report1 #MINVER#"
    echo "* Build-Depends-Package: libavx-report-dev"
    awk '$1 ~ /^avx_report_/ { if (!seen[$2]++) print " " $2 "@" $2 " " $3; print " " $1 "@" $2 " " $3 }' \
      "$source_dir/cpu/abi/functions.txt" | LC_ALL=C sort
  } >"$expected_symbols"
  { head -n 2 "$work/$architecture/runtime-control/symbols"
    tail -n +3 "$work/$architecture/runtime-control/symbols" | LC_ALL=C sort; } >"$work/$architecture/packaged.symbols"
  diff -u "$expected_symbols" "$work/$architecture/packaged.symbols" ||
    fail "the $architecture runtime's symbols file is not cpu/abi/functions.txt's"

  # The build's report, from the packaged program (i386's on this 64-bit
  # kernel, as an i386 system's).
  "$build/report/avx_report" >"$work/want" 2>/dev/null || fail "the build's own avx_report fails"
  LD_LIBRARY_PATH=$root/usr/lib/$folder "$root/usr/bin/avx_report" >"$work/got" 2>/dev/null ||
    fail "the packaged $architecture avx_report exits non-zero"
  diff -u --label "the build's avx_report" --label "the $architecture package's" "$work/want" "$work/got" ||
    fail "the packaged $architecture avx_report prints another report"
done

# Installed for real: an overlay of this system whose changes go to a
# tmpfs, in a mount namespace of this test's own (as root, or as a user
# mapped to root), so that this system's dpkg database stays as it was.
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(--user --map-root-user)
propagation=$(private_propagation "${as_root[@]}") ||
  fail "cannot make a mount namespace of this test's own: some mount is shared and none can be made private"
cat >"$work/installed.sh" <<'CHECKS'
set -u
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$1 version=$2
debs=$work/amd64 module=/usr/lib/python3/dist-packages/avx_report
dpkg -i "$debs/libavx-report1_${version}_amd64.deb" "$work/i386/libavx-report1_${version}_i386.deb" \
  "$debs/libavx-report-dev_${version}_amd64.deb" "$work/i386/libavx-report-dev_${version}_i386.deb" \
  "$debs/python3-avx-report_${version}_all.deb" "$debs/avx-report_${version}_amd64.deb" >"$work/dpkg.log" 2>&1 ||
  fail "dpkg -i: $(cat "$work/dpkg.log")"
for folder in x86_64-linux-gnu i386-linux-gnu; do
  [ -e "/usr/lib/$folder/libavx_report.so.1" ] || fail "libavx-report1 of $folder is not installed beside the other"
done
ls "$module"/__pycache__/__init__.cpython-*.pyc >/dev/null 2>&1 || fail "the module was not byte-compiled on install"
/usr/bin/python3 -c '
import importlib.metadata, sys
import avx_report
assert avx_report.version() == sys.argv[1], avx_report.version()
assert importlib.metadata.version("avx_report") == sys.argv[1]
' "$version" || fail "the installed module does not load the installed library, or has no metadata"
[ -L /etc/systemd/system/timers.target.wants/avx-report.timer ] || fail "the timer was not enabled on install"
read -ra command <<<"$(sed -n 's/^ExecStart=//p' /lib/systemd/system/avx-report.service)"
{ [ "${command[*]:0:2}" = "/usr/libexec/avx-report/write-facts /usr/bin/avx_explain" ] && [ -x "${command[0]}" ]; } ||
  fail "the service's command is not the installed write-facts on avx_explain: ${command[*]}"
systemd-analyze verify /lib/systemd/system/avx-report.service /lib/systemd/system/avx-report.timer \
  >"$work/verify.log" 2>&1 || fail "systemd-analyze verify: $(cat "$work/verify.log")"
[ ! -s "$work/verify.log" ] || fail "systemd-analyze verify: $(cat "$work/verify.log")"
avx_report >/dev/null || fail "the installed avx_report fails"
dpkg -r python3-avx-report >"$work/dpkg.log" 2>&1 || fail "dpkg -r: $(cat "$work/dpkg.log")"
[ ! -e "$module" ] || fail "removing python3-avx-report left $(find "$module")"
dpkg --purge avx-report >"$work/dpkg.log" 2>&1 || fail "dpkg --purge: $(cat "$work/dpkg.log")"
left=$(find /etc/systemd /var/lib/systemd -name 'avx-report*' 2>/dev/null)
[ -z "$left" ] || fail "left after a purge: $left"
CHECKS
mkdir -p "$work/overlay"
# shellcheck disable=SC2016 # expanded by the inner shell
unshare "${as_root[@]}" --mount --propagation "$propagation" --pid --fork bash -c '
  set -e
  overlay=$1 work=$2 version=$3
  mount -t tmpfs tmpfs "$overlay"
  mkdir "$overlay/changes" "$overlay/scratch" "$overlay/root"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$overlay/changes,workdir=$overlay/scratch" "$overlay/root"
  mkdir -p "$overlay/root$work"
  mount --bind "$work" "$overlay/root$work"
  mount --rbind /dev "$overlay/root/dev"
  mount -t proc proc "$overlay/root/proc"
  chroot "$overlay/root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin bash "$work/installed.sh" "$work" "$version"
' mount-namespace "$work/overlay" "$work" "$version" || fail "installed with dpkg, the packages do not hold"
echo "the Debian packages build, install and remove as a distribution's do"
