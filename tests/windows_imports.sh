#!/usr/bin/env bash
# A Windows program to copy onto any Windows machine as one file imports
# Windows' own DLLs only, none of the compiler's runtime (libstdc++,
# libgcc, winpthread):   windows_imports.sh PROGRAM.exe
set -u
program=$1
imports=$(objdump -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$imports" ] || { echo "FAIL: no import table in $program" >&2; exit 1; }
status=0
while read -r dll; do
  case ${dll,,} in
    kernel32.dll | msvcrt.dll | ucrtbase.dll | ntdll.dll | advapi32.dll | user32.dll | api-ms-win-*) ;;
    *) echo "FAIL: $program imports $dll" >&2; status=1 ;;
  esac
done <<<"$imports"
exit $status
