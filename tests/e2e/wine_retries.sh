#!/usr/bin/env bash
# A Wine that fails to start is tried again, for GoogleTest's listings as
# ctest makes them:   wine_retries.sh BUILD_DIR WORK_DIR
# The build's unit-test files for ctest are copied to WORK_DIR with a new
# Wine folder, and `ctest --show-only` reads them with a stand-in for Wine's
# loader (AVX_REPORT_WINE_LOADER, see tests/shell/runner.sh) that fails
# the first start of wineboot and of each listing, status 1 and nothing
# said, as Wine now and then does. The folder must be made once, before the
# first listing, by prepare_wine.sh (wine_ready.cmake), its registry
# written; every listing must give its tests. With a Wine that never starts,
# ctest must fail and say why.
set -u
build=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../shell/require_tool.sh"
[ -x /usr/lib/wine/wine64 ] || missing_tool /usr/lib/wine/wine64 wine64
require_tool wineserver wine
require_tool ctest cmake
fail() { echo "FAIL: $*" >&2; exit 1; }
unit=$build/tests/unit

# The stand-in: each start logged with who asked and whether the registry
# was written; the first FAILS starts of each program fail ("all": every one).
fake_loader() {  # fake_loader FOLDER
  mkdir -p "$1/starts"
  cat >"$1/wine64" <<'FAKE'
#!/usr/bin/env bash
state=$(dirname "$0")/starts
name=$(basename "$1")
count=$(($(cat "$state/$name" 2>/dev/null || echo 0) + 1))
echo "$count" >"$state/$name"
caller=$(tr '\0' ' ' <"/proc/$PPID/cmdline")
registry=no
[ -f "$WINEPREFIX/system.reg" ] && registry=yes
echo "$name $count registry=$registry caller=$caller" >>"$state/log"
if [ "$FAKE_WINE_FAILS" = all ] || [ "$count" -le "$FAKE_WINE_FAILS" ]; then
  exit 1
fi
exec /usr/lib/wine/wine64 "$@"
FAKE
  chmod +x "$1/wine64"
}

# ctest's files for tests/unit, reading and writing only in FOLDER.
copy_ctest_files() {  # copy_ctest_files FOLDER
  local file
  mkdir -p "$1/ctest"
  for file in "$unit"/CTestTestfile.cmake "$unit"/wine_ready.cmake "$unit"/*_include.cmake; do
    sed -e "s|$build/wineprefix|$1/wineprefix|g" \
      -e "s|$unit/\([A-Za-z0-9_]*\)\[\([0-9]*\)\]_|$1/ctest/\1[\2]_|g" \
      -e "s|$unit/wine_ready.cmake|$1/ctest/wine_ready.cmake|g" "$file" >"$1/ctest/$(basename "$file")" ||
      fail "cannot copy $file"
  done
  grep -q "$1/wineprefix" "$1/ctest/wine_ready.cmake" || fail "the Wine folder is not the test's own"
}

listing() {  # listing FOLDER FAILS: ctest's listing there, its status
  AVX_REPORT_WINE_LOADER=$1/wine64 FAKE_WINE_FAILS=$2 \
    ctest --test-dir "$1/ctest" --show-only=json-v1 >"$1/listing.json" 2>"$1/ctest.err"
}

programs=()
for file in "$unit"/*_include.cmake; do
  name=$(basename "$file")
  programs+=("${name%%\[*}")
done
[ ${#programs[@]} -gt 0 ] || fail "no GoogleTest program is listed in $unit"

# A Wine that fails each program's first start.
rm -rf "$work" && mkdir -p "$work/flaky"
flaky=$work/flaky
fake_loader "$flaky"
copy_ctest_files "$flaky"
listing "$flaky" 1 || fail "ctest could not list the tests: $(cat "$flaky/ctest.err")"
log=$flaky/starts/log
first=$(head -n 1 "$log")
[[ $first == "wineboot 1 "*prepare_wine.sh* ]] ||
  fail "the first start was not prepare_wine.sh's wineboot: $first"$'\n'"$(cat "$log")"
[ "$(grep -c '^wineboot ' "$log")" = 2 ] ||
  fail "wineboot did not start exactly twice (once failing):"$'\n'"$(cat "$log")"
for program in "${programs[@]}"; do
  grep -q "^$program.exe 2 registry=yes " "$log" ||
    fail "$program's listing was not run again, in a folder whose registry is written:"$'\n'"$(cat "$log")"
  python3 - "$flaky/listing.json" "$program.exe" <<'PY' || fail "no test of $program is listed"
import json, sys
tests = json.load(open(sys.argv[1]))["tests"]
sys.exit(0 if any(any(part.endswith(sys.argv[2]) for part in test.get("command", [])) for test in tests) else 1)
PY
done

# A Wine that never starts: ctest fails, saying so.
mkdir -p "$work/broken"
broken=$work/broken
fake_loader "$broken"
copy_ctest_files "$broken"
listing "$broken" all && fail "ctest listed the tests with a Wine that never starts"
grep -q "cannot make the Wine folder" "$broken/ctest.err" ||
  fail "ctest's failure does not say that Wine could not make its folder: $(cat "$broken/ctest.err")"
echo "Wine's failed starts are tried again, the folder made once before the listings"
