#!/usr/bin/env bash
# Renders the manual page as man would and fails on any warning groff or man
# prints: render_manual_page.sh PAGE. man must be installed (see
# require_tool.sh).
set -u
page=$1
source "$(dirname "$0")/../shell/require_tool.sh"
require_tool man man-db
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "$page: $warnings" >&2
  exit 1
fi
# And it says what it must.
text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null)
for section in NAME SYNOPSIS DESCRIPTION OUTPUT ENVIRONMENT "EXIT STATUS" EXAMPLES; do
  grep -q "^$section" <<<"$text" || { echo "$page: no $section section" >&2; exit 1; }
done
