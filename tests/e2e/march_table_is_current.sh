#!/usr/bin/env bash
# explain/generated/march_table.inc must be what scripts/make_march_table.sh writes
# from this machine's GCC today:   march_table_is_current.sh SOURCE_DIR
set -u
source_dir=$1
source "$(dirname "$0")/../shell/require_tool.sh"
require_tool gcc gcc
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$source_dir/scripts/make_march_table.sh" "$work/march_table.inc" || exit 1
diff -u "$source_dir/explain/generated/march_table.inc" "$work/march_table.inc" ||
  { echo "FAIL: explain/generated/march_table.inc is stale: regenerate it with scripts/make_march_table.sh" >&2; exit 1; }
