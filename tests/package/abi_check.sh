#!/usr/bin/env bash
# The shared library's ABI against its record in cpu/abi/:
#   abi_check.sh LIBRARY SOURCE_DIR INCLUDE_DIR ABI_VERSION
# The functions (libabigail's abidiff against libavx_report.so.N.abi) and
# the public numbers (libavx_report.so.N.numbers, scripts/abi_numbers.sh
# over the headers). Against the record as it stands, a difference fails:
# one that breaks callers needs a new SONAME, an addition is to be recorded
# (scripts/update_abi.sh). Against every version of the record that git has
# for this SONAME, anything but an addition fails, so that recording a
# harmful change does not make it pass: a released SONAME's record only
# grows. AVX_REPORT_FEATURE_COUNT may grow, as features are appended.
# Exit status: 0; 1 for a change that breaks callers (or no comparison);
# 2 when the only differences are additions still to be recorded.
set -u
library=$1 source=$2 include=$3 abi=$4
here=$(dirname "$0")
source "$here/../shell/require_tool.sh"
require_tool abidiff abigail-tools
require_tool cc gcc
record=cpu/abi/libavx_report.so.$abi.abi
numbers_record=cpu/abi/libavx_report.so.$abi.numbers
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
problems=0 unrecorded=0
problem() { echo "FAIL: $*" >&2; problems=$((problems + 1)); }
to_record() { echo "FAIL: $*" >&2; unrecorded=$((unrecorded + 1)); }
for file in "$record" "$numbers_record"; do
  [ -f "$source/$file" ] || { echo "FAIL: no ABI record $file (scripts/update_abi.sh makes it)" >&2; exit 1; }
done

# The functions: abidiff's status, bit 1 an error, 2 a usage error, 4 a
# change, 8 an incompatible one; its summaries count each kind.
harmful() {  # harmful REPORT: removed or changed functions or variables
  grep -E 'changes summary: ' "$1" | grep -qE '(^|[^0-9])[1-9][0-9]* (Removed|Changed)'
}
compare_functions() {  # compare_functions RECORD_FILE WHAT
  abidiff --no-show-locs "$1" "$library" >"$work/abidiff" 2>&1
  local status=$?
  if [ $((status & 3)) -ne 0 ]; then
    problem "abidiff could not compare with $2: $(cat "$work/abidiff")"
  elif [ $((status & 8)) -ne 0 ] || { [ $((status & 4)) -ne 0 ] && harmful "$work/abidiff"; }; then
    problem "the functions changed against $2, which only a new SONAME allows:"$'\n'"$(cat "$work/abidiff")"
  elif [ $((status & 4)) -ne 0 ]; then
    return 4
  fi
  return 0
}
# The numbers: each recorded one keeps its value; a new one is to be recorded.
bash "$source/scripts/abi_numbers.sh" "$source/cpu" "$include" >"$work/numbers" ||
  { echo "FAIL: the headers' numbers cannot be read" >&2; exit 1; }
compare_numbers() {  # compare_numbers RECORD_FILE WHAT
  local name value now
  while read -r name value; do
    now=$(awk -v name="$name" '$1 == name { print $2 }' "$work/numbers")
    if [ -z "$now" ]; then
      problem "$name ($value in $2) is gone, which only a new SONAME allows"
    elif [ "$name" = AVX_REPORT_FEATURE_COUNT ]; then
      [ $((now)) -ge $((value)) ] || problem "AVX_REPORT_FEATURE_COUNT fell from $value ($2) to $now"
    elif [ $((now)) -ne $((value)) ]; then
      problem "$name is $now, $value in $2: a program built against that asks for another thing now"
    fi
  done <"$1"
}

compare_functions "$source/$record" "the record"
[ $? -eq 4 ] && to_record "the functions changed; if that is meant, record it with scripts/update_abi.sh:"$'\n'"$(cat "$work/abidiff")"
compare_numbers "$source/$numbers_record" "the record"
added=$(awk 'NR == FNR { recorded[$1] = 1; next } !($1 in recorded) { print $1 }' \
  "$source/$numbers_record" "$work/numbers")
[ -z "$added" ] || to_record "new numbers, not recorded (scripts/update_abi.sh):"$'\n'"$added"

# Every version of the record that git has.
if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
  for file in "$record" "$numbers_record"; do
    for commit in $(git -C "$source" log --format=%h -- "$file"); do
      git -C "$source" show "$commit:$file" >"$work/earlier" 2>/dev/null || continue
      case $file in
        *.abi) compare_functions "$work/earlier" "the record of commit $commit" ;;
        *) compare_numbers "$work/earlier" "the record of commit $commit" ;;
      esac
    done
  done
else
  echo "abi_check: $source is no git checkout: the record's earlier versions are not compared" >&2
fi
[ $problems -eq 0 ] || exit 1
[ $unrecorded -eq 0 ] || exit 2
echo "the ABI is the record's, and every earlier record's with additions at most"
