#!/usr/bin/env bash
# Every package and the Windows program, built twice from copies of the
# tree in two different folders, with different umasks, time zones and
# clock times but the same SOURCE_DATE_EPOCH, must come out byte for byte
# the same:   reproducible.sh SOURCE_DIR WORK_DIR
# The second build runs on a tmpfs (/dev/shm), and, where this runs as
# root, as the user nobody, who has no root to write outside the build
# tree with. SOURCE_DATE_EPOCH defaults to the last commit's time.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$2
rm -rf "$work"
mkdir -p "$work"
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct)}
jobs=$(nproc)
source "$(dirname "$0")/../shell/tree_copy.sh"

# One line per package: name | how it is made | what to compare. "debian
# ARCHITECTURE": dpkg-buildpackage on a copy of the tree (build_debian.sh),
# every .deb it leaves beside it; else the configure arguments for cpack,
# and what to compare in the build's cpack output folder, or the build tree
# for the program itself. TREE stands for the build's own copy of the tree,
# which its builder can read.
configurations=(
  "deb-amd64|debian amd64|*.deb"
  "deb-i386|debian i386|*.deb"
  "tarball|-DAVX_REPORT_STATIC=ON -DAVX_REPORT_SHARED=ON|out/avx_report-*-static.tar.gz"
  "windows|-DCMAKE_TOOLCHAIN_FILE=TREE/cmake/toolchains/x86_64-w64-mingw32.cmake -DAVX_REPORT_SHARED=ON|out/avx_report-*-windows-x86_64.zip report/avx_report.exe"
)

# One run's builds, in FOLDER, as the user running this or as nobody.
build() {  # build FOLDER UMASK TIME_ZONE AS_USER
  local folder=$1
  copy_tree "$source_dir" "$folder/source-tree"
  local builds=""
  for line in "${configurations[@]}"; do
    IFS='|' read -r name arguments _ <<<"$line"
    if [[ $arguments == debian\ * ]]; then
      builds+="cp -a '$folder/source-tree' '$folder/$name/source' &&
        bash '$folder/source-tree/tests/package/build_debian.sh' ${arguments#debian } '$folder/$name/source' nocheck >'$folder/$name.log' 2>&1 &&
        "
      mkdir -p "$folder/$name"
      continue
    fi
    arguments=${arguments//TREE/$folder/source-tree}
    builds+="cmake -S '$folder/source-tree' -B '$folder/$name' -DAVX_REPORT_TESTS=OFF $arguments >'$folder/$name.log' 2>&1 &&
      cmake --build '$folder/$name' -j $jobs >>'$folder/$name.log' 2>&1 &&
      cpack --config '$folder/$name/CPackConfig.cmake' -B '$folder/$name/out' >>'$folder/$name.log' 2>&1 &&
      "
  done
  local as_user=()
  if [ "$4" != "$(id -un)" ]; then
    chown -R "$4" "$folder"
    as_user=(runuser -u "$4" --)
  fi
  "${as_user[@]}" env HOME="$folder" TZ="$3" SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" \
    bash -c "umask $2 && ${builds}true" || {
    echo "FAIL: a build in $folder failed:" >&2
    tail -n 15 "$folder"/*.log >&2
    exit 1
  }
}

first=$work/first
mkdir -p "$first"
build "$first" 022 UTC "$(id -un)"
sleep 2  # a later clock, whatever the machine's speed
[ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] ||
  { echo "FAIL: /dev/shm is no tmpfs, which the second build needs" >&2; exit 1; }
second=$(mktemp -d /dev/shm/avx_report-reproducible.XXXXXX)
# Kept when the builds differ, to compare; gone otherwise.
trap '[ "${status:-1}" = 0 ] && rm -rf "$second"' EXIT
chmod 755 "$second"
builder=$(id -un)
[ "$(id -u)" -eq 0 ] && builder=nobody
build "$second" 077 Pacific/Auckland "$builder"

status=0
for line in "${configurations[@]}"; do
  IFS='|' read -r name _ artifacts <<<"$line"
  for pattern in $artifacts; do
    found=0
    for one in "$first/$name"/$pattern; do
      [ -f "$one" ] || continue
      found=1
      other=$second/$name/${one#"$first/$name/"}
      if cmp -s "$one" "$other"; then
        echo "reproducible: $name $(basename "$one") ($(stat -c %s "$one") bytes)"
      else
        echo "FAIL: $name: $(basename "$one") differs between the two builds" >&2
        cmp "$one" "$other" >&2 || true
        status=1
      fi
    done
    [ $found = 1 ] || { echo "FAIL: $name made no $pattern" >&2; status=1; }
  done
done
[ $status = 0 ] || echo "the second build is kept in $second" >&2
exit $status
