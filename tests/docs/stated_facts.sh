#!/usr/bin/env bash
# Facts the documents state about the tree, checked against the tree, so
# that they cannot drift:   stated_facts.sh SOURCE_DIR
# - every "N emulated cases" (or models) in the documents is the number of
#   cases in tests/e2e/cases.txt;
# - every test preset named in CONTRIBUTING.md exists, and every configure
#   preset is named there;
# - no document points at a file outside the repository;
# - CONTRIBUTING.md's list of labels is tests/labels.txt's;
# - every file of the tree's kinds (.h, .cpp, .sh, .py, .txt, .cmake, .inc)
#   that a comment or a document names by its name is there: names of
#   other projects' files are listed below.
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

listed=$(grep -v '^#' tests/labels.txt | awk 'NF {print $1}' | sort)
# shellcheck disable=SC2016 # the backquotes are Markdown's, matched as they are
named=$(sed -n '/^Every test carries labels/,/^The test presets/p' CONTRIBUTING.md | sed '$d' | grep -o '`[a-z0-9-]*`' | tr -d '`' | sort -u)
[ "$listed" = "$named" ] ||
  fail "CONTRIBUTING.md's labels differ from tests/labels.txt's: $(diff <(echo "$listed") <(echo "$named") | grep '^[<>]' | tr '\n' ' ')"

python3 - <<'PY' || status=1
import os, re, subprocess, sys
files = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard"],
                       capture_output=True, text=True, check=True).stdout.split()
here = {os.path.basename(f) for f in files} | set(files)
# Other projects' files, and what builds make (beside what a NAME.in
# makes, which counts as there).
outside = {"cpufeatures.h", "bugs.c", "common.c", "local.go", "json.hpp", "demangle.h",
           "prctl.h", "avx_report-targets.cmake", "avx_report-config-version.cmake",
           "CMakeCache.txt", "CPackConfig.cmake", "link.txt", "top_level.txt", "LICENSE.txt",
           "README.txt", "NAME.txt", "demo.c", "program.c", "program.cpp"}
roots = {path.split("/")[0] for path in files if "/" in path}
named = re.compile(r"(?<![\w$/.*-])((?:[\w-]+/)*[\w-]+\.(?:h|cpp|sh|py|txt|cmake|inc))\b")
kinds = (".h", ".cpp", ".c", ".sh", ".py", ".cmake", ".md", ".1", ".txt", ".in")
missing = []
for path in files:
    if not path.endswith(kinds) and os.path.basename(path) != "CMakeLists.txt":
        continue
    prose = path.endswith((".md", ".1"))
    try:
        lines = open(path, encoding="utf-8").read().splitlines()
    except (OSError, UnicodeDecodeError):
        continue
    for number, line in enumerate(lines, 1):
        comment = line.lstrip().startswith(("//", "#", "*", "/*")) and "#include" not in line
        if not (prose or comment):
            continue
        for found in named.findall(line):
            name = os.path.basename(found)
            # A path from the tree's root must be there; a bare name (or an
            # installed header's path) anywhere in the tree.
            from_root = found.split("/")[0] in roots
            if from_root and (found in here or found + ".in" in here or name in outside):
                continue
            if not from_root and (name in here or name + ".in" in here or name in outside
                                  or "work/" in found):
                continue
            missing.append(f"{path}:{number}: {found}")
for each in missing:
    print(f"FAIL: names a file the tree does not have: {each}", file=sys.stderr)
sys.exit(1 if missing else 0)
PY
exit $status
