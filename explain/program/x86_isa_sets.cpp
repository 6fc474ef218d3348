// Zydis's ISA sets by name: AVX-512's as FEATURE_WIDTH (AVX512BW_256,
// AVX512_VAES_128), the rest one by one. Worked out once for every set.
#include "x86_isa_sets.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "avx_report/cpu/x86_features.h"
#include "cpu/baseline_build.h"

using namespace avx_report;

namespace {

// Constant data alone, built before main with no allocation.
struct named_set {
  // Compared whole and in its case with Zydis's name; for the AVX-512 rows, with what is left once
  // the width is cut off.
  const char* zydis;
  // -1 marks an unused place, which of_features drops, so a row names two features at most.
  int features[2];
};

// AVX-512's, without their width; the EVEX forms of extensions that have
// VEX or legacy forms too need AVX512F besides.
const named_set avx512_sets[] = {
    {"AVX512F", {feature_avx512f, -1}},
    {"AVX512BW", {feature_avx512bw, -1}},
    {"AVX512CD", {feature_avx512cd, -1}},
    {"AVX512DQ", {feature_avx512dq, -1}},
    {"AVX512ER", {feature_avx512er, -1}},
    {"AVX512PF", {feature_avx512pf, -1}},
    {"AVX512_4FMAPS", {feature_avx512_4fmaps, -1}},
    {"AVX512_4VNNIW", {feature_avx512_4vnniw, -1}},
    {"AVX512_BF16", {feature_avx512bf16, -1}},
    {"AVX512_BITALG", {feature_avx512bitalg, -1}},
    {"AVX512_FP16", {feature_avx512fp16, -1}},
    {"AVX512_GFNI", {feature_gfni, feature_avx512f}},
    {"AVX512_IFMA", {feature_avx512ifma, -1}},
    {"AVX512_VAES", {feature_vaes, feature_avx512f}},
    {"AVX512_VBMI2", {feature_avx512vbmi2, -1}},
    {"AVX512_VBMI", {feature_avx512vbmi, -1}},
    {"AVX512_VNNI", {feature_avx512vnni, -1}},
    {"AVX512_VP2INTERSECT", {feature_avx512vp2intersect, -1}},
    {"AVX512_VPCLMULQDQ", {feature_vpclmulqdq, feature_avx512f}},
    {"AVX512_VPOPCNTDQ", {feature_avx512vpopcntdq, -1}},
};

// Names match whole, so "SSE" does not catch "SSE2" and the order of the rows does not matter. A
// row with two -1 is not the same as no row: the first yields a count of 0, the second makes
// of_set report the name as another extension.
const named_set other_sets[] = {
    {"ADOX_ADCX", {feature_adx, -1}},
    {"AES", {feature_aes, -1}},
    {"AMD3DNOW", {feature_amd3dnow, -1}},
    {"AMX_BF16", {feature_amx_bf16, -1}},
    {"AMX_INT8", {feature_amx_int8, -1}},
    {"AMX_TILE", {feature_amx_tile, -1}},
    {"AVX", {feature_avx, -1}},
    {"AVX2", {feature_avx2, -1}},
    {"AVX2GATHER", {feature_avx2, -1}},
    {"AVXAES", {feature_avx, feature_aes}},
    {"AVX_GFNI", {feature_avx, feature_gfni}},
    {"AVX_VNNI", {feature_avx_vnni, -1}},
    {"BMI1", {feature_bmi1, -1}},
    {"BMI2", {feature_bmi2, -1}},
    {"CLFLUSHOPT", {feature_clflushopt, -1}},
    {"CLFSH", {feature_clflush, -1}},
    {"CLWB", {feature_clwb, -1}},
    {"CLZERO", {feature_clzero, -1}},
    {"CMOV", {feature_cmov, -1}},
    {"CMPXCHG16B", {feature_cmpxchg16b, -1}},
    {"ENQCMD", {feature_enqcmd, -1}},
    {"F16C", {feature_f16c, -1}},
    {"FCMOV", {feature_fpu, feature_cmov}},
    {"FMA", {feature_fma, -1}},
    {"FMA4", {feature_fma4, -1}},
    {"FXSAVE", {feature_fxsr, -1}},
    {"FXSAVE64", {feature_fxsr, -1}},
    {"GFNI", {feature_gfni, -1}},
    {"HRESET", {feature_hreset, -1}},
    {"KEYLOCKER", {feature_keylocker, -1}},
    {"KEYLOCKER_WIDE", {feature_keylocker, -1}},
    {"LONGMODE", {feature_lm, -1}},
    {"LWP", {feature_lwp, -1}},
    {"LZCNT", {feature_lzcnt, -1}},
    {"MCOMMIT", {feature_mcommit, -1}},
    {"MONITOR", {feature_monitor, -1}},
    {"MONITORX", {feature_monitorx, -1}},
    {"MOVBE", {feature_movbe, -1}},
    {"MOVDIR", {feature_movdiri, -1}},
    {"PCLMULQDQ", {feature_pclmulqdq, -1}},
    {"PENTIUMMMX", {feature_mmx, -1}},
    {"PKU", {feature_pku, -1}},
    {"POPCNT", {feature_popcnt, -1}},
    {"RDPID", {feature_rdpid, -1}},
    {"RDPRU", {feature_rdpru, -1}},
    {"RDRAND", {feature_rdrand, -1}},
    {"RDSEED", {feature_rdseed, -1}},
    {"RDTSCP", {feature_rdtscp, -1}},
    {"RDWRFSGS", {feature_fsgsbase, -1}},
    {"RTM", {feature_rtm, -1}},
    {"SERIALIZE", {feature_serialize, -1}},
    {"SGX", {feature_sgx, -1}},
    {"SHA", {feature_sha, -1}},
    {"SSE", {feature_sse, -1}},
    {"SSE2", {feature_sse2, -1}},
    {"SSE2MMX", {feature_sse2, -1}},
    {"SSE3", {feature_sse3, -1}},
    {"SSE3X87", {feature_sse3, -1}},
    {"SSE4", {feature_sse41, -1}},
    {"SSE42", {feature_sse42, -1}},
    {"SSE4A", {feature_sse4a, -1}},
    {"SSEMXCSR", {feature_sse, -1}},
    {"SSE_PREFETCH", {feature_sse, -1}},
    {"SSSE3", {feature_ssse3, -1}},
    {"SSSE3MMX", {feature_ssse3, -1}},
    {"TBM", {feature_tbm, -1}},
    {"TSX_LDTRK", {feature_tsxldtrk, -1}},
    {"UINTR", {feature_uintr, -1}},
    {"VAES", {feature_vaes, -1}},
    {"VPCLMULQDQ", {feature_vpclmulqdq, -1}},
    {"WAITPKG", {feature_waitpkg, -1}},
    {"X87", {feature_fpu, -1}},
    {"XOP", {feature_xop, -1}},
    {"XSAVE", {feature_xsave, -1}},
    {"XSAVEC", {feature_xsavec, -1}},
    {"XSAVEOPT", {feature_xsaveopt, -1}},
    // The baseline, and what runs as a NOP where its extension is absent.
    {"I86", {-1, -1}},
    {"I186", {-1, -1}},
    {"I286REAL", {-1, -1}},
    {"I286PROTECTED", {-1, -1}},
    {"I386", {-1, -1}},
    {"I486", {-1, -1}},
    {"I486REAL", {-1, -1}},
    {"PENTIUMREAL", {-1, -1}},
    {"PPRO", {-1, -1}},
    {"PAUSE", {-1, -1}},
    {"FAT_NOP", {-1, -1}},
    {"PREFETCH_NOP", {-1, -1}},
    {"PREFETCHWT1", {-1, -1}},
    {"CLDEMOTE", {-1, -1}},
    {"MPX", {-1, -1}},
    {"CET", {-1, -1}},
    {"LAHF", {-1, -1}},
};

// Only the kernel runs these.
const char* const privileged_sets[] = {"AMD_INVLPGB", "INVPCID", "PCONFIG", "RDPMC", "SGX_ENCLV",
                                       "SMAP",        "SMX",     "SNP",     "SVM",   "TDX",
                                       "VMFUNC",      "VTX",     "XSAVES"};

// Packs the features that are not -1 at the front, so that the first count places of the array are
// the valid ones: {feature_aes, -1} gives a count of 1. The array has three places and nothing
// here checks it, so a list may hold three features at most.
instruction_needs of_features(std::initializer_list<int> features) {
  instruction_needs needs;
  for (const int feature : features) {
    if (feature >= 0) {
      needs.features[needs.count++] = feature;
    }
  }
  return needs;
}

// Turns one Zydis set name into needs, trying the privileged names, then the AVX-512 table, then
// the other one. A name found in none of them is handed back in other.
instruction_needs of_set(const char* name) {
  for (const char* privileged : privileged_sets) {
    if (strcmp(name, privileged) == 0) {
      instruction_needs needs;
      needs.privileged = true;
      // A privileged set carries no features: its count stays 0 and the flag alone tells it from
      // the baseline.
      return needs;
    }
  }
  const std::string set = name;
  if (set.compare(0, 6, "AVX512") == 0) {
    // The width follows the last underscore, as the feature's own name may hold one:
    // "AVX512_VAES_128" splits into "AVX512_VAES" and "128", and "AVX512BW_256" into "AVX512BW"
    // and "256". Without an underscore, base is the whole name and suffix is empty.
    const size_t width = set.rfind('_');
    const std::string base = set.substr(0, width);
    const std::string suffix = width == std::string::npos ? "" : set.substr(width + 1);
    for (const named_set& known : avx512_sets) {
      if (base == known.zydis) {
        instruction_needs needs = of_features({known.features[0], known.features[1]});
        // Other suffixes, "512" among them, add nothing. AVX512_VAES_256 fills all three places:
        // VAES and AVX512F from its row, then AVX512VL here. A row with a third feature would need
        // a larger array in instruction_needs.
        if (suffix == "128" || suffix == "256") {
          needs.features[needs.count++] = feature_avx512vl;
        }
        return needs;
      }
    }
  }
  // An AVX-512 name whose base has no row comes through here too, and then falls to the end as
  // another extension.
  for (const named_set& known : other_sets) {
    if (set == known.zydis) {
      return of_features({known.features[0], known.features[1]});
    }
  }
  instruction_needs needs;
  // This keeps the pointer and not a copy, so name must outlive the result; Zydis's names are
  // constant strings, which do.
  needs.other = name;
  return needs;
}

// Builds the table on the first call, and later calls return the same one. As a static local it is
// initialised once even if threads race to it, and it is only read afterwards.
const std::vector<instruction_needs>& needs_by_set() {
  static const std::vector<instruction_needs> table = [] {
    std::vector<instruction_needs> all;
    for (int set = 0; set <= ZYDIS_ISA_SET_MAX_VALUE; ++set) {
      const char* name = ZydisISASetGetString(static_cast<ZydisISASet>(set));
      // Each set value pushes exactly one entry, even the invalid one or one without a name,
      // because needs_of uses the set's number as the index. Skipping a value would shift every
      // entry after it.
      all.push_back(name != nullptr && set != ZYDIS_ISA_SET_INVALID ? of_set(name)
                                                                    : instruction_needs());
    }
    return all;
  }();
  return table;
}

}  // namespace

// Starts from the row of the ISA set, then lets the mnemonic override it where one set mixes
// instructions with different needs. The row is copied, so changes to needs do not reach the
// shared table.
instruction_needs needs_of(ZydisISASet set, ZydisMnemonic mnemonic, bool long_mode) {
  const std::vector<instruction_needs>& table = needs_by_set();
  // A set outside the table counts as the baseline instead of reading past its end.
  instruction_needs needs =
      set >= 0 && static_cast<size_t>(set) < table.size() ? table[set] : instruction_needs();
  switch (mnemonic) {
    case ZYDIS_MNEMONIC_CMPXCHG8B:
      return of_features({feature_cx8});
    // The MOVDIR set's row names MOVDIRI's feature, while MOVDIR64B has a CPUID bit of its own.
    case ZYDIS_MNEMONIC_MOVDIR64B:
      return of_features({feature_movdir64b});
    case ZYDIS_MNEMONIC_LAHF:
    case ZYDIS_MNEMONIC_SAHF:
      return long_mode ? of_features({feature_lahf_sahf}) : instruction_needs();
    case ZYDIS_MNEMONIC_VPCLMULQDQ:
      // Zydis's AVX set alone would give only AVX, so the VEX form gets PCLMULQDQ added here.
      // Under any other set the row already names the features, as AVX512_VPCLMULQDQ does.
      if (set == ZYDIS_ISA_SET_AVX) {
        return of_features({feature_avx, feature_pclmulqdq});
      }
      return needs;
    // These five belong to the extended 3DNow! instructions, which have their own feature, apart
    // from the one in the AMD3DNOW row.
    case ZYDIS_MNEMONIC_PSWAPD:
    case ZYDIS_MNEMONIC_PF2IW:
    case ZYDIS_MNEMONIC_PFNACC:
    case ZYDIS_MNEMONIC_PFPNACC:
    case ZYDIS_MNEMONIC_PI2FW:
      return of_features({feature_amd3dnowext});
    case ZYDIS_MNEMONIC_ENCLS:
      // Starting afresh drops the features copied from the set's row, so the result says
      // privileged and nothing else.
      needs = instruction_needs();
      needs.privileged = true;
      return needs;
    default:
      break;
  }
  // CET's ENDBR and RDSSP run as NOPs where shadow stacks are off; the rest
  // needs them.
  if (set == ZYDIS_ISA_SET_CET && mnemonic != ZYDIS_MNEMONIC_ENDBR32 &&
      mnemonic != ZYDIS_MNEMONIC_ENDBR64 && mnemonic != ZYDIS_MNEMONIC_RDSSPD &&
      mnemonic != ZYDIS_MNEMONIC_RDSSPQ) {
    // The CET row is empty, so the four mnemonics excluded above keep a count of 0, and the others
    // get their feature only here.
    return of_features({feature_shstk});
  }
  return needs;
}

// Goes by the mnemonic, not the ISA set; describe_instruction asks this before needs_of, so a trap
// never gets features.
bool deliberate_trap(ZydisMnemonic mnemonic) {
  return mnemonic == ZYDIS_MNEMONIC_UD0 || mnemonic == ZYDIS_MNEMONIC_UD1 ||
         mnemonic == ZYDIS_MNEMONIC_UD2;
}
