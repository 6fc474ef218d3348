#!/usr/bin/env bash
# The self-contained build: no dynamic section, no loader, and it runs, here
# and on the oldest emulated x86-64 model.   static_binary.sh BINARY
set -u
binary=$1
if ! readelf -d "$binary" | grep -q 'There is no dynamic section'; then
  echo "FAIL: $binary has a dynamic section:" >&2
  readelf -d "$binary" | head -n 12 >&2
  exit 1
fi
if readelf -l "$binary" | grep -q INTERP; then
  echo "FAIL: $binary asks for a program interpreter" >&2
  exit 1
fi
out=$(env -u LIBYUV_DISABLE_ASM "$binary") || { echo "FAIL: exit status $?" >&2; exit 1; }
case $out in
  *"Custom AVX2 check returns: "[01]*) ;;
  *) echo "FAIL: unexpected report:"$'\n'"$out" >&2; exit 1 ;;
esac
if command -v qemu-x86_64 >/dev/null 2>&1; then
  out=$(qemu-x86_64 -cpu qemu64 "$binary" 2>/dev/null) || { echo "FAIL: qemu64 run" >&2; exit 1; }
  [ "$(echo "$out" | tail -n 1)" = "Custom AVX2 check returns: 0" ] ||
    { echo "FAIL: qemu64 report:"$'\n'"$out" >&2; exit 1; }
fi
