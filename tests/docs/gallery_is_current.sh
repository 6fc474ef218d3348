#!/usr/bin/env bash
# docs/processors.md must be what scripts/make_gallery.sh writes today:
#   gallery_is_current.sh SOURCE_DIR BINARY
set -u
source_dir=$1 binary=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$source_dir/scripts/make_gallery.sh" "$binary" "$work/gallery.md" || exit 1
diff -u "$source_dir/docs/processors.md" "$work/gallery.md" ||
  { echo "FAIL: docs/processors.md is stale: regenerate it with scripts/make_gallery.sh" >&2; exit 1; }
