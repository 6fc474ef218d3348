#!/usr/bin/env bash
# A Windows program to copy onto any Windows machine as one file imports
# Windows' own DLLs only, none of the compiler's runtime (libstdc++, libgcc,
# winpthread), and exactly those the platforms page says it imports:
#   windows_imports.sh PROGRAM.exe PLATFORMS_PAGE
# The page names them on a line "imports: `A.dll`, `B.dll` ...".
set -u
program=$1 page=$2
imports=$(objdump -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -f)
[ -n "$imports" ] || { echo "FAIL: no import table in $program" >&2; exit 1; }
status=0
while read -r dll; do
  case ${dll,,} in
    kernel32.dll | msvcrt.dll | ucrtbase.dll | ntdll.dll | advapi32.dll | user32.dll | api-ms-win-*) ;;
    *) echo "FAIL: $program imports $dll" >&2; status=1 ;;
  esac
done <<<"$imports"
# shellcheck disable=SC2016 # the backquotes are the page's, not a command
stated=$(grep -m1 '^imports: ' "$page" | grep -o '`[^`]*\.dll`' | tr -d '`' | sort -f)
if [ "$stated" != "$imports" ]; then
  echo "FAIL: $page says the program imports $(echo "$stated" | tr '\n' ' ')but it imports $(echo "$imports" | tr '\n' ' ')" >&2
  status=1
fi
exit $status
