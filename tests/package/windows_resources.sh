#!/usr/bin/env bash
# The Windows program's resources, read by Windows' own functions under
# Wine: the version resource holds the product and file name, the
# project's version, a description and the copyright; the manifest names
# Windows 7 to 11 and runs the program as the invoking user.
#   windows_resources.sh READER.exe PROGRAM.exe VERSION
set -u
reader=$1 program=$2 version=$3
source "$(dirname "$0")/../shell/runner.sh"
require_wine
raw=$(run_here "$reader" "$program" 2>/dev/null)
status=$?
out=${raw//$'\r'/}
failed=0
expect_line() {
  grep -qxF -- "$1" <<<"$out" || { echo "FAIL: no line \"$1\"" >&2; failed=1; }
}
expect_line "fixed file version: $version.0"
expect_line "ProductName: avx_report"
expect_line "OriginalFilename: avx_report.exe"
expect_line "InternalName: avx_report"
expect_line "FileVersion: $version"
expect_line "ProductVersion: $version"
expect_line "CompanyName: The avx_report authors"
expect_line "FileDescription: Tells whether this x86 machine can run AVX and AVX2 code"
expect_line "LegalCopyright: Copyright (c) 2026 The avx_report authors. MIT licence."
for os in 35138b9a-5d96-4fbd-8e2d-a2440225f93a 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 \
  1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
  grep -qF "<supportedOS Id=\"{$os}\"/>" <<<"$out" || { echo "FAIL: the manifest lacks supportedOS $os" >&2; failed=1; }
done
grep -qF '<requestedExecutionLevel level="asInvoker"' <<<"$out" ||
  { echo "FAIL: the manifest does not run the program asInvoker" >&2; failed=1; }
[ $status -eq 0 ] || { echo "FAIL: the reader exits $status" >&2; failed=1; }
[ $failed -eq 0 ] || echo "$out" >&2
exit $failed
