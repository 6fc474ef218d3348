#!/usr/bin/env bash
# Disassembles the project's own object code and fails when any function but
# the AVX2 kernel holds a VEX- or EVEX-encoded instruction, which a processor
# without AVX could not run.  baseline_isa.sh OBJECT_OR_ARCHIVE...
set -u
kernel='argb_rows_to_uv_avx2'
status=0
for file in "$@"; do
  offenders=$(objdump -d --no-show-raw-insn "$file" | awk -v kernel="$kernel" '
    /^[0-9a-f]+ <.*>:$/ { name = $2; next }
    /^ +[0-9a-f]+:\t/ {
      split($0, parts, "\t"); mnemonic = parts[2]; sub(/ .*/, "", mnemonic)
      if (mnemonic ~ /^v/ && mnemonic !~ /^(verr|verw)$/ && index(name, kernel) == 0) print name, mnemonic
    }' | sort -u)
  if [ -n "$offenders" ]; then
    echo "$file: AVX-encoded instructions outside the kernel:" >&2
    echo "$offenders" >&2
    status=1
  fi
  if ! objdump -d "$file" | grep -q "<.*$kernel.*>:" && [[ "$file" == *convert* ]]; then
    echo "$file: the kernel is missing, so nothing was checked" >&2
    status=1
  fi
done
exit $status
