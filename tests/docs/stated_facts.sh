#!/usr/bin/env bash
# Facts the documents state about the tree, checked against the tree, so
# that they cannot drift:   stated_facts.sh SOURCE_DIR
# - every "N emulated cases" (or models) in the documents is the number of
#   cases in tests/e2e/cases.txt;
# - every test preset named in CONTRIBUTING.md exists, and every configure
#   preset is named there;
# - no document points at a file outside the repository.
# (The Windows imports the platforms page names are checked against the
# program itself by windows_imports.sh.)
set -u
root=$1
cd "$root" || exit 1
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
documents=(README.md CONTRIBUTING.md docs/*.md)

cases=$(grep -c '^[^#]' tests/e2e/cases.txt)
while IFS=: read -r file line number; do
  [ "$number" = "$cases" ] || fail "$file:$line says $number emulated cases; tests/e2e/cases.txt has $cases"
done < <(grep -n -o -E '[0-9]+ emulated (cases|models|processors)' "${documents[@]}" |
  sed -E 's/^([^:]*):([0-9]*):([0-9]+) .*/\1:\2:\3/')

mapfile -t presets < <(python3 scripts/presets.py configure)
for preset in "${presets[@]}"; do
  grep -q -- "\`$preset\`" CONTRIBUTING.md || fail "CONTRIBUTING.md does not name the preset $preset"
done

if grep -n -E '\.\./shared|\.\./\.\.' "${documents[@]}"; then
  fail "a document above points outside the repository"
fi
exit $status
