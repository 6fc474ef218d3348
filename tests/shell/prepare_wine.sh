#!/usr/bin/env bash
# Makes the Wine folder that WINEPREFIX names and starts its server, before
# any Windows program of a ctest run: a Windows build's tests/unit includes
# it ahead of GoogleTest's listings (wine_ready.cmake.in there), which would
# otherwise be the first programs and make the folder as they start.
# Exit status 0; 1 when Wine cannot make the folder (wineboot's words on
# standard error); 77 outside CI where Wine is missing (require_tool.sh).
set -u
source "$(dirname "$0")/runner.sh"
require_wine
