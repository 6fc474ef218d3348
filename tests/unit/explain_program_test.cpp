// What --binary and --run make of bytes: an instruction's features and
// text, as the GNU assembler encodes it, the x86 ISA marker of a property
// note, and where the loader looks for the libraries a file needs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "avx_report/cpu/x86_features.h"
#include "env_guard.h"
#include "explain/program/elf_file.h"
#include "explain/program/elf_sections.h"
#include "explain/program/loader_search.h"
#include "explain/program/symbol_names.h"
#include "explain/program/x86_instruction.h"
#include "explain/program/x86_isa_sets.h"

namespace {

std::vector<std::string> names_of(const std::vector<int>& features) {
  std::vector<std::string> names;
  names.reserve(features.size());
  for (const int feature : features) {
    names.emplace_back(avx_report::feature_name(feature));
  }
  return names;
}

TEST(ProgramInstructions, FeaturesOfEachEncoding) {
  struct {
    const char* what;  // as the GNU assembler writes it, which encoded the bytes
    std::vector<uint8_t> bytes;
    bool long_mode;
    const char* kind;
    std::vector<std::string> features;
  } cases[] = {
      {"vpaddd %ymm1,%ymm0,%ymm0", {0xc5, 0xfd, 0xfe, 0xc1}, true, "extension", {"AVX2"}},
      // EVEX on YMM or XMM needs AVX512VL beside AVX512F; on ZMM, not.
      {"vpaddd %ymm1,%ymm0,%ymm0{%k1}",
       {0x62, 0xf1, 0x7d, 0x29, 0xfe, 0xc1},
       true,
       "extension",
       {"AVX512F", "AVX512VL"}},
      {"vpaddd %xmm17,%xmm0,%xmm0",
       {0x62, 0xb1, 0x7d, 0x08, 0xfe, 0xc1},
       true,
       "extension",
       {"AVX512F", "AVX512VL"}},
      {"vpaddd %zmm1,%zmm0,%zmm0",
       {0x62, 0xf1, 0x7d, 0x48, 0xfe, 0xc1},
       true,
       "extension",
       {"AVX512F"}},
      // The legacy form is its extension's; the VEX form AVX's.
      {"pshufb %xmm1,%xmm0", {0x66, 0x0f, 0x38, 0x00, 0xc1}, true, "extension", {"SSSE3"}},
      {"vpshufb %xmm1,%xmm0,%xmm0", {0xc4, 0xe2, 0x79, 0x00, 0xc1}, true, "extension", {"AVX"}},
      {"vpgatherdd %ymm2,(%rax,%ymm1,4),%ymm0",
       {0xc4, 0xe2, 0x6d, 0x90, 0x04, 0x88},
       true,
       "extension",
       {"AVX2"}},
      {"vfmadd231ps %xmm1,%xmm0,%xmm0", {0xc4, 0xe2, 0x79, 0xb8, 0xc1}, true, "extension", {"FMA"}},
      {"vcvtph2ps %xmm1,%xmm0", {0xc4, 0xe2, 0x79, 0x13, 0xc1}, true, "extension", {"F16C"}},
      {"pdep %ecx,%eax,%eax", {0xc4, 0xe2, 0x7b, 0xf5, 0xc1}, true, "extension", {"BMI2"}},
      {"popcnt %eax,%eax", {0xf3, 0x0f, 0xb8, 0xc0}, false, "extension", {"POPCNT"}},
      {"aesenc %xmm1,%xmm0", {0x66, 0x0f, 0x38, 0xdc, 0xc1}, true, "extension", {"AES"}},
      {"vaesenc %ymm1,%ymm0,%ymm0", {0xc4, 0xe2, 0x7d, 0xdc, 0xc1}, true, "extension", {"VAES"}},
      // One mnemonic, two extensions: AVX-VNNI's VEX and AVX512-VNNI's EVEX.
      {"{vex} vpdpbusd %ymm1,%ymm0,%ymm0",
       {0xc4, 0xe2, 0x7d, 0x50, 0xc1},
       true,
       "extension",
       {"AVX-VNNI"}},
      {"vpdpbusd %ymm1,%ymm0,%ymm0",
       {0x62, 0xf2, 0x7d, 0x28, 0x50, 0xc1},
       true,
       "extension",
       {"AVX512VNNI", "AVX512VL"}},
      {"sha256rnds2 %xmm0,%xmm1,%xmm2", {0x0f, 0x38, 0xcb, 0xd1}, true, "extension", {"SHA"}},
      {"adcx %eax,%ecx", {0x66, 0x0f, 0x38, 0xf6, 0xc8}, true, "extension", {"ADX"}},
      {"tileloadd (%rax,%rcx,1),%tmm0",
       {0xc4, 0xe2, 0x7b, 0x4b, 0x04, 0x08},
       true,
       "extension",
       {"AMX-TILE"}},
      {"vprotb %xmm1,%xmm0,%xmm0", {0x8f, 0xe9, 0x70, 0x90, 0xc0}, true, "extension", {"XOP"}},
      // LAHF needs its own feature in 64-bit mode alone.
      {"lahf (64-bit)", {0x9f}, true, "extension", {"LAHF-SAHF"}},
      {"lahf (32-bit)", {0x9f}, false, "extension", {}},
      // ENDBR64 runs as a NOP without CET.
      {"endbr64", {0xf3, 0x0f, 0x1e, 0xfa}, true, "extension", {}},
      {"ud2", {0x0f, 0x0b}, true, "deliberate-trap", {}},
      {"ud1 %eax,%eax", {0x0f, 0xb9, 0xc0}, false, "deliberate-trap", {}},
      {"vmcall", {0x0f, 0x01, 0xc1}, true, "privileged", {}},
      {"0f 0a, no instruction", {0x0f, 0x0a, 0xc3}, true, "undefined", {}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.what);
    faulting_instruction instruction;
    describe_instruction(entry.bytes.data(), entry.bytes.size(), entry.long_mode, instruction);
    EXPECT_EQ(instruction.kind, entry.kind);
    EXPECT_EQ(names_of(instruction.features), entry.features);
  }
}

TEST(ProgramInstructions, BytesAndMnemonicAsPeopleReadThem) {
  const uint8_t bytes[] = {0xc5, 0xfd, 0xfe, 0xc1, 0x90, 0x90};
  faulting_instruction instruction;
  describe_instruction(bytes, sizeof bytes, true, instruction);
  EXPECT_EQ(instruction.bytes, "c5 fd fe c1");  // the instruction's own, not what follows
  EXPECT_EQ(instruction.mnemonic, "vpaddd ymm0, ymm0, ymm1");
  // Cut short: the bytes there are, no mnemonic guessed.
  faulting_instruction cut;
  describe_instruction(bytes, 2, true, cut);
  EXPECT_EQ(cut.kind, "undefined");
  EXPECT_EQ(cut.bytes, "c5 fd");
  EXPECT_EQ(cut.mnemonic, "");
}

// The registers only 64-bit mode has, as each encoding extends the fields
// that name them: REX.R and REX.B, VEX's and XOP's inverted R and B and
// the fourth bit of vvvv, EVEX's R', V' and X (the high bit of a register
// operand in r/m) for the registers from 16 up; and what 32-bit mode reads
// otherwise in the same bytes.
TEST(ProgramInstructions, RegistersOnly64BitModeHasAreNamed) {
  const struct {
    std::vector<uint8_t> bytes;  // as the GNU assembler (as --64 or --32) encodes the text
    bool long_mode;
    const char* mnemonic;
  } cases[] = {
      {{0x8f, 0x49, 0x20, 0x90, 0xca}, true, "vprotb xmm9, xmm10, xmm11"},
      {{0xc4, 0x41, 0x15, 0xfe, 0xe6}, true, "vpaddd ymm12, ymm13, ymm14"},
      {{0xc4, 0x42, 0x31, 0xb8, 0xc2}, true, "vfmadd231ps xmm8, xmm9, xmm10"},
      {{0x62, 0xa5, 0x54, 0x40, 0x58, 0xe6}, true, "vaddph zmm20, zmm21, zmm22"},
      {{0x62, 0xe1, 0x7d, 0x08, 0xfe, 0xc9}, true, "vpaddd xmm17, xmm0, xmm1"},
      {{0x62, 0xf1, 0x75, 0x00, 0xfe, 0xc1}, true, "vpaddd xmm0, xmm17, xmm1"},
      {{0x62, 0x01, 0x0d, 0x41, 0xfe, 0xfd}, true, "vpaddd zmm31 {k1}, zmm30, zmm29"},
      {{0xc4, 0x42, 0x2b, 0xf5, 0xcb}, true, "pdep r9d, r10d, r11d"},
      {{0xf3, 0x4d, 0x0f, 0xb8, 0xc7}, true, "popcnt r8, r15"},
      {{0x45, 0x0f, 0x38, 0xf0, 0x65, 0x00}, true, "movbe r12d, [r13]"},
      // VEX.W makes it 64-bit in long mode alone.
      {{0xc4, 0xe2, 0xfb, 0xf5, 0xc1}, true, "pdep rax, rax, rcx"},
      {{0xc4, 0xe2, 0xfb, 0xf5, 0xc1}, false, "pdep eax, eax, ecx"},
      // A 32-bit program's stack, which long mode would read as rsp.
      {{0x8f, 0xe9, 0x50, 0x90, 0x2c, 0x24}, false, "vprotb xmm5, [esp], xmm5"},
      {{0x8f, 0xe9, 0x50, 0x90, 0x2c, 0x24}, true, "vprotb xmm5, [rsp], xmm5"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.mnemonic);
    faulting_instruction instruction;
    describe_instruction(entry.bytes.data(), entry.bytes.size(), entry.long_mode, instruction);
    EXPECT_EQ(instruction.mnemonic, entry.mnemonic);
  }
}

// Every ISA set Zydis names has a row of the table, is the kernel's, or is
// one of these, which no processor of the table's has (VIA's PadLock,
// Knights Corner's vector set) or only the kernel's tracing uses: a Zydis
// that brings a new set fails here until the table says what it needs.
TEST(ProgramInstructions, EveryZydisSetIsAccountedFor) {
  const std::vector<std::string> without_a_row = {
      "AMD",         "KNCE",        "KNCJKBR",     "KNCSTREAM",   "KNCV",        "KNC_MISC",
      "KNC_PF_HINT", "PADLOCK_ACE", "PADLOCK_PHE", "PADLOCK_PMM", "PADLOCK_RNG", "PT"};
  std::vector<std::string> found;
  for (int set = ZYDIS_ISA_SET_INVALID + 1; set <= ZYDIS_ISA_SET_MAX_VALUE; ++set) {
    const instruction_needs needs =
        needs_of(static_cast<ZydisISASet>(set), ZYDIS_MNEMONIC_INVALID, true);
    if (needs.other != nullptr) {
      found.emplace_back(needs.other);
    }
  }
  EXPECT_EQ(found, without_a_row);
}

// Where the loader looks for a library a file needs by name: the file's
// run paths, with $ORIGIN its folder, LD_LIBRARY_PATH, then the system's
// folders of the file's class, as glibc's loaders search them on Debian
// (ld.so --help's system search path, and the multiarch and biarch
// folders of /etc/ld.so.conf.d) and elsewhere (lib64, lib32). A 32-bit
// program's libraries are never looked for in the x86-64 folders.
TEST(ProgramLoader, FoldersOfEachClass) {
  const std::vector<std::string> system_64 = {"/lib/x86_64-linux-gnu",
                                              "/usr/lib/x86_64-linux-gnu",
                                              "/lib64",
                                              "/usr/lib64",
                                              "/lib",
                                              "/usr/lib"};
  const std::vector<std::string> system_32 = {
      "/lib/i386-linux-gnu", "/usr/lib/i386-linux-gnu", "/lib32", "/usr/lib32", "/lib", "/usr/lib"};
  const struct {
    const char* what;
    bool is_64_bit;
    std::vector<std::string> run_paths;
    const char* library_path;  // LD_LIBRARY_PATH
    std::vector<std::string> before_the_system;
  } cases[] = {
      {"64-bit", true, {}, "", {}},
      {"32-bit", false, {}, "", {}},
      {"32-bit with run paths",
       false,
       {"$ORIGIN/../lib", "/opt/lib32"},
       "",
       {"/srv/app/bin/../lib", "/opt/lib32"}},
      {"32-bit with LD_LIBRARY_PATH", false, {}, "/first:/second", {"/first", "/second"}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.what);
    env_guard environment;
    ASSERT_TRUE(environment.set("LD_LIBRARY_PATH", entry.library_path));
    elf_program program;
    program.is_64_bit = entry.is_64_bit;
    program.search_paths = entry.run_paths;
    std::vector<std::string> expected = entry.before_the_system;
    const std::vector<std::string>& system = entry.is_64_bit ? system_64 : system_32;
    expected.insert(expected.end(), system.begin(), system.end());
    EXPECT_EQ(library_folders(program, "/srv/app/bin/program"), expected);
  }
}

// A GNU property note's descriptor: (type, size, data) records, each
// padded to 8 bytes in ELF64 and 4 in ELF32.
std::vector<uint8_t> property(uint32_t type, std::vector<uint8_t> data, size_t alignment) {
  std::vector<uint8_t> record;
  for (const uint32_t word : {type, static_cast<uint32_t>(data.size())}) {
    for (int shift = 0; shift < 32; shift += 8) {
      record.push_back(static_cast<uint8_t>(word >> shift));
    }
  }
  record.insert(record.end(), data.begin(), data.end());
  while (record.size() % alignment != 0) {
    record.push_back(0);
  }
  return record;
}

std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

TEST(ProgramMarker, HighestLevelOfTheIsaNeededProperty) {
  const uint32_t isa_needed = 0xc0008002;  // GNU_PROPERTY_X86_ISA_1_NEEDED
  const uint32_t isa_used = 0xc0010002;    // GNU_PROPERTY_X86_ISA_1_USED, not checked
  const uint32_t features = 0xc0000002;    // GNU_PROPERTY_X86_FEATURE_1_AND (IBT, SHSTK)
  struct {
    const char* what;
    std::vector<uint8_t> descriptor;
    bool is_64_bit;
    int level;
  } cases[] = {
      {"no properties", {}, true, 0},
      {"baseline", property(isa_needed, {1, 0, 0, 0}, 8), true, 1},
      {"baseline and v3, as -z x86-64-v3 writes it", property(isa_needed, {0x05, 0, 0, 0}, 8), true,
       3},
      {"v4", property(isa_needed, {0x08, 0, 0, 0}, 8), true, 4},
      {"v2 after the CET features",
       joined({property(features, {3, 0, 0, 0}, 8), property(isa_needed, {2, 0, 0, 0}, 8)}), true,
       2},
      {"v2 after the CET features, in ELF32",
       joined({property(features, {3, 0, 0, 0}, 4), property(isa_needed, {2, 0, 0, 0}, 4)}), false,
       2},
      {"what the code uses is no requirement", property(isa_used, {0x0f, 0, 0, 0}, 8), true, 0},
      {"a size beyond the descriptor",
       joined({property(features, {3, 0, 0, 0}, 8), {0x02, 0x80, 0x00, 0xc0, 0xff, 0, 0, 0, 4}}),
       true, 0},
      {"data shorter than a word", property(isa_needed, {4, 0}, 8), true, 0},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.what);
    EXPECT_EQ(
        isa_level_of_properties(entry.descriptor.data(), entry.descriptor.size(), entry.is_64_bit),
        entry.level);
  }
}

}  // namespace

// A name that refers back to its own parts: f(a, b<a, a>, then each level
// b<the last, the last>), which doubles with every 11 bytes of the name.
std::string doubling_name(int levels) {
  const auto candidate = [](int index) {
    const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return index == 0 ? std::string("S_") : "S" + std::string(1, digits[index - 1]) + "_";
  };
  std::string name = "_Z1f1a1bIS_S_E";  // a is S_, b is S0_, b<a, a> is S1_
  for (int level = 0; level < levels; ++level) {
    name += candidate(1) + "I" + candidate(level + 2) + candidate(level + 2) + "E";
  }
  return name;
}

TEST(ProgramNames, DemangledAsPeopleReadThem) {
  const struct {
    const char* name;
    const char* read;
  } cases[] = {
      {"_ZN7scanner5sweepERK5piecem", "scanner::sweep(piece const&, unsigned long)"},
      {"_ZNSt6vectorIiSaIiEE9push_backEOi",
       "std::vector<int, std::allocator<int> >::push_back(int&&)"},
      {"_Z1f1a1bIS_S_E", "f(a, b<a, a>)"},
      {"avx2_instruction", "avx2_instruction"},  // C's, kept
      {"_Z", "_Z"},                              // no mangled name at all
      {"_ZN3foo", "_ZN3foo"},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(demangled(each.name), each.read) << each.name;
  }
}

TEST(ProgramNames, ANameThatGrowsPastTheBoundIsKeptMangled) {
  // Seven levels come to under the bound, fourteen to some 400 kB (and
  // the twenty-four of explain.program.crafted's file to some 400 MB).
  EXPECT_EQ(demangled(doubling_name(2)),
            "f(a, b<a, a>, b<b<a, a>, b<a, a> >, "
            "b<b<b<a, a>, b<a, a> >, b<b<a, a>, b<a, a> > >)");
  EXPECT_LT(demangled(doubling_name(7)).size(), longest_demangled_name);
  EXPECT_NE(demangled(doubling_name(7)), doubling_name(7));
  const std::string crafted = doubling_name(14);
  EXPECT_EQ(demangled(crafted), crafted);
}
