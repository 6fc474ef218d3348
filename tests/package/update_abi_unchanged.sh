#!/usr/bin/env bash
# scripts/update_abi.sh changes nothing where the ABI did not change:
#   update_abi_unchanged.sh SOURCE_DIR WORK_DIR
# On a copy of the tree as a clone has it, committed, the script must leave
# every file as it was; and again after a change that no caller of the
# shared library sees (a member added to a structure of the C++ library),
# which must leave cpu/abi/ as it was.
set -u
source_dir=$1 work=$2
here=$(dirname "$0")
source "$here/../shell/require_tool.sh"
source "$here/../shell/tree_copy.sh"
require_tool abidw abigail-tools
require_tool git git
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work"
tree=$work/tree
copy_tree "$source_dir" "$tree" || fail "cannot copy the tree"
git_here() { git -C "$tree" -c user.name=test -c user.email=test@invalid "$@"; }
{ git_here init -q && git_here add -A && git_here commit -q -m tree; } >/dev/null ||
  fail "cannot commit the copy"

update() {  # update WHEN: the copy's update_abi.sh, which must succeed
  bash "$tree/scripts/update_abi.sh" >"$work/update.log" 2>&1 ||
    fail "$1: update_abi.sh fails: $(tail -n 20 "$work/update.log")"
}
changes() {  # changes PATH...: what git sees changed there, its diff included
  git_here status --porcelain -- "$@" | grep . && git_here diff -- "$@" | head -n 40
}
update "unchanged"
found=$(changes .) && fail "on an unchanged tree, update_abi.sh changed files:"$'\n'"$found"

sed -i 's/^  const char\* note;$/&\n  int unseen_by_callers;/' "$tree/cpu/feature_spellings.h"
git_here diff --quiet -- cpu/feature_spellings.h && fail "the C++ library's structure did not change"
update "a change callers do not see"
found=$(changes cpu/abi) &&
  fail "after a change no caller sees, update_abi.sh rewrote the record:"$'\n'"$found"
echo "update_abi.sh changes nothing where the ABI did not change"
