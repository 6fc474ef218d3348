#!/usr/bin/env bash
# scripts/check_labels.py says what ctest said when ctest cannot list the
# tests, and judges the labels when it can:   check_labels_test.sh SOURCE_DIR
# A stand-in for ctest on PATH answers each case as ctest would: a
# GoogleTest listing that failed (ctest's status 8, CMake's error on
# standard error), a listing with an unlabelled test, one with labels only,
# and a status 0 with no JSON.
set -u
source_dir=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/ctest" <<'FAKE'
#!/usr/bin/env bash
cat "$CTEST_ANSWER.out"
cat "$CTEST_ANSWER.err" >&2
exit "$(cat "$CTEST_ANSWER.status")"
FAKE
chmod +x "$work/bin/ctest"
answer() {  # answer NAME STATUS STDOUT STDERR
  printf '%s' "$3" >"$work/$1.out"
  printf '%s' "$4" >"$work/$1.err"
  echo "$2" >"$work/$1.status"
}
check() {  # check NAME: check_labels.py's status; its standard error in NAME.said
  CTEST_ANSWER=$work/$1 PATH="$work/bin:$PATH" python3 "$source_dir/scripts/check_labels.py" mingw \
    >"$work/$1.printed" 2>"$work/$1.said"
}
labelled='{"name":"LABELS","value":["unit"]}'

answer listing-failed 8 "" $'CMake Error at GoogleTestAddTests.cmake:112 (message):\n  Error running test executable.\n    Result: 1\n'
check listing-failed
status=$?
[ $status -eq 2 ] || fail "a failed listing: status $status, not 2: $(cat "$work/listing-failed.said")"
grep -q "Error running test executable" "$work/listing-failed.said" ||
  fail "ctest's words are not printed: $(cat "$work/listing-failed.said")"
grep -q "status 8" "$work/listing-failed.said" || fail "ctest's status is not named"
grep -q Traceback "$work/listing-failed.said" && fail "a failed listing gives a traceback"

answer unlabelled 0 "{\"tests\":[{\"name\":\"a\",\"properties\":[$labelled]},{\"name\":\"b\",\"properties\":[]}]}" ""
check unlabelled
status=$?
[ $status -eq 1 ] || fail "an unlabelled test: status $status, not 1"
grep -q "mingw: tests without a label: b$" "$work/unlabelled.said" ||
  fail "the unlabelled test is not named: $(cat "$work/unlabelled.said")"

answer labelled 0 "{\"tests\":[{\"name\":\"a\",\"properties\":[$labelled]}]}" ""
check labelled || fail "labelled tests fail the check: $(cat "$work/labelled.said")"

answer no-json 0 "No tests were found" "a warning"
check no-json
status=$?
[ $status -eq 2 ] || fail "no JSON: status $status, not 2"
{ grep -q "a warning" "$work/no-json.said" && grep -q "No tests were found" "$work/no-json.said"; } ||
  fail "ctest's words are not printed without JSON: $(cat "$work/no-json.said")"
grep -q Traceback "$work/no-json.said" && fail "no JSON gives a traceback"
echo "check_labels.py says what ctest said, and names unlabelled tests"
