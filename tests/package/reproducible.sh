#!/usr/bin/env bash
# Every package and the Windows program, built twice from copies of the
# tree in two different folders, with different umasks, time zones and
# clock times but the same SOURCE_DATE_EPOCH, must come out byte for byte
# the same:   reproducible.sh SOURCE_DIR WORK_DIR
# SOURCE_DATE_EPOCH defaults to the last commit's time.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$2
rm -rf "$work"
mkdir -p "$work"
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct)}
jobs=$(nproc)
toolchains=$source_dir/cmake/toolchains

# One line per package: name | configure arguments | what to compare (in the build's cpack output
# folder, or the build tree for the program itself).
configurations=(
  "deb-amd64||out/avx-report_*_amd64.deb"
  "deb-i386|-DCMAKE_TOOLCHAIN_FILE=$toolchains/i686-linux-gnu.cmake|out/avx-report_*_i386.deb"
  "tarball|-DAVX_REPORT_STATIC=ON|out/avx_report-*-static.tar.gz"
  "windows|-DCMAKE_TOOLCHAIN_FILE=$toolchains/x86_64-w64-mingw32.cmake|out/avx_report-*-windows-x86_64.zip report/avx_report.exe"
)

copy_tree() {  # copy_tree DESTINATION: the files git tracks or would track, as a clone has them
  mkdir -p "$1"
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 cp --parents --no-dereference -t "$1")
}

build() {  # build RUN UMASK TIME_ZONE
  local run=$1
  (
    umask "$2"
    export TZ=$3
    copy_tree "$work/$run/source-tree-$run"
    for line in "${configurations[@]}"; do
      IFS='|' read -r name arguments _ <<<"$line"
      local build_dir=$work/$run/$name
      # shellcheck disable=SC2086
      cmake -S "$work/$run/source-tree-$run" -B "$build_dir" -DAVX_REPORT_TESTS=OFF $arguments >"$build_dir.log" 2>&1
      cmake --build "$build_dir" -j "$jobs" >>"$build_dir.log" 2>&1
      cpack --config "$build_dir/CPackConfig.cmake" -B "$build_dir/out" >>"$build_dir.log" 2>&1
    done
  ) || { echo "FAIL: build $run failed; see $work/$run/*.log" >&2; exit 1; }
}

build first 022 UTC
sleep 2  # a later clock, whatever the machine's speed
build second-build-elsewhere 077 Pacific/Auckland

status=0
for line in "${configurations[@]}"; do
  IFS='|' read -r name _ artifacts <<<"$line"
  for pattern in $artifacts; do
    # shellcheck disable=SC2086
    first=$(ls $work/first/$name/$pattern) second=$(ls $work/second-build-elsewhere/$name/$pattern)
    if cmp -s "$first" "$second"; then
      echo "reproducible: $name $(basename "$first") ($(stat -c %s "$first") bytes)"
    else
      echo "FAIL: $name: $(basename "$first") differs between the two builds" >&2
      cmp "$first" "$second" >&2 || true
      status=1
    fi
  done
done
exit $status
