#!/usr/bin/env bash
# Disassembles the project's own object code and fails when any function but
# the AVX2 kernel and avx_explain's probes (one instruction family each, run
# under the guard: their names begin with probe_) holds an instruction
# beyond baseline x86-64 (SSE2), which
# the oldest processors could not run: VEX and EVEX encodings, AVX-512 mask
# registers, SSE3 up to SSE4.2, AES, PCLMUL, SHA, POPCNT, LZCNT, BMI1, BMI2,
# MOVBE, ADX, XSAVE and friends. XGETBV is allowed in read_xcr0 alone, which
# runs it only after CPUID has shown OSXSAVE.
#   baseline_isa.sh [--i686] OBJECT_OR_ARCHIVE...
# --i686: the 32-bit baseline, which has no MMX, SSE or SSE2 either, so any
# instruction on an MM or XMM register, and the SSE fences and prefetches,
# count as beyond it too.
# PEXT is matched whole: PEXTRW to a register is SSE2's, which clang emits.
# TZCNT is not on the list: compilers emit REP BSF for a bit scan, which
# older processors run as BSF and which disassembles as TZCNT.
set -u
kernel='argb_rows_to_uv_avx2'
beyond_baseline='^(v|k(mov|and|or|xor|not|test|ortest|add|shift|unpck))'
beyond_baseline+='|^(addsubp|haddp|hsubp|lddqu|movddup|movs[hl]dup|fisttp|monitor|mwait)'
beyond_baseline+='|^(pabs[bwd]|palignr|phadd|phsub|pmaddubsw|pmulhrsw|pshufb|psign[bwd])'
beyond_baseline+='|^(blendp|blendvp|dpp[sd]|extractps|insertps|movntdqa|mpsadbw|packusdw|pblend|pcmpeqq)'
beyond_baseline+='|^(pextr[bdq]|pinsr[bdq]|pmax(sb|sd|ud|uw)|pmin(sb|sd|ud|uw)|pmov[sz]x|pmuldq|pmulld|ptest)'
beyond_baseline+='|^(round[ps][sd]|phminposuw|pcmp[ei]str[im]|pcmpgtq|crc32|aes|pclmul|sha(1|256))'
beyond_baseline+='|^(popcnt|lzcnt|andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext$|rorx|sarx|shlx|shrx)'
beyond_baseline+='|^(movbe|adcx|adox|rdrand|rdseed|xsave|xrstor|xgetbv|xsetbv|rdpid|clflushopt|clwb)'
vector_registers='^$'
if [ "${1:-}" = --i686 ]; then
  shift
  beyond_baseline+='|^(lfence|mfence|sfence|movnti|clflush|prefetch|ldmxcsr|stmxcsr|emms)'
  vector_registers='%(x|)mm[0-9]'
fi
status=0
for file in "$@"; do
  if ! objdump -d "$file" >/dev/null 2>&1; then
    echo "$file: cannot be disassembled, so nothing was checked" >&2
    status=1
    continue
  fi
  offenders=$(objdump -d --no-show-raw-insn "$file" | awk -v kernel="$kernel" -v beyond="$beyond_baseline" \
    -v vectors="$vector_registers" '
    /^[0-9a-f]+ <.*>:$/ { name = $2; next }
    /^ +[0-9a-f]+:\t/ {
      split($0, parts, "\t"); instruction = parts[2]; mnemonic = instruction; sub(/ .*/, "", mnemonic)
      if (mnemonic ~ /^(verr|verw)$/ || index(name, kernel) > 0 || name ~ /probe_[a-z0-9]+/) next
      if (mnemonic == "xgetbv" && index(name, "read_xcr0") > 0) next
      if (mnemonic ~ beyond || instruction ~ vectors) print name, mnemonic
    }' | sort -u)
  if [ -n "$offenders" ]; then
    echo "$file: instructions beyond the baseline outside the kernel:" >&2
    echo "$offenders" >&2
    status=1
  fi
  if ! objdump -d "$file" | grep -q "<.*$kernel.*>:" && [[ "$file" == *convert* ]]; then
    echo "$file: the kernel is missing, so nothing was checked" >&2
    status=1
  fi
done
exit $status
