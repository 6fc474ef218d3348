/*
 * Builds the processor tables that the tests load into the fake, each as a new value that a test
 * may alter freely. An entry holds leaf, subleaf, EAX, EBX, ECX and EDX in that order, and the
 * number after the list is XCR0. Leaf 0 EAX and leaf 0x80000000 EAX set the limits of the two
 * ranges, which decide how the fake treats a leaf that is not listed. The models from conroe_cpu
 * on pass through bare, which clears the hypervisor bit, and most of those also through
 * with_brand, which writes the brand leaves; the earlier ones have the hypervisor bit set.
 */
#include "processor_models.h"

#include <algorithm>
#include <cstring>

// The model that passes every stage of the Haswell check. Leaves 4 and 6 matter to tests that
// lower leaf 0 EAX: with the limit at 6, a query for leaf 7 is answered with leaf 6's registers.
fake_cpu haswell_cpu() {
  return {{{0x0, 0, 0x0000000d, 0x756e6547, 0x6c65746e, 0x49656e69},
           {0x1, 0, 0x000306c4, 0x00000800, 0xfed83203, 0x078bfbfd},
           {0x4, 0, 0x00000121, 0x01c0003f, 0x0000003f, 0x00000001},
           {0x6, 0, 0x00000004, 0x00000000, 0x00000000, 0x00000000},
           {0x7, 0, 0x00000000, 0x000003a9, 0x00000000, 0x00000000},
           {0x80000000, 0, 0x80000008, 0, 0, 0},
           {0x80000001, 0, 0x000306c4, 0x00000000, 0x00000021, 0x28100800}},
          0x7};
}

// AVX and OSXSAVE are set and XCR0 enables the YMM state, but FMA, MOVBE, AVX2 and LZCNT are
// missing. Leaf 4 EBX has bit 5 set, the position of AVX2 in leaf 7, and one test depends on that.
fake_cpu sandy_bridge_cpu() {
  return {{{0x0, 0, 0x0000000d, 0x756e6547, 0x6c65746e, 0x49656e69},
           {0x1, 0, 0x000206a1, 0x00000800, 0x9e982203, 0x078bfbfd},
           {0x4, 0, 0x00000121, 0x01c0003f, 0x0000003f, 0x00000001},
           {0x6, 0, 0x00000004, 0x00000000, 0x00000000, 0x00000000},
           {0x7, 0, 0x00000000, 0x00000000, 0x00000000, 0x00000000},
           {0x80000000, 0, 0x80000008, 0, 0, 0},
           {0x80000001, 0, 0x000206a1, 0x00000000, 0x00000001, 0x28100800}},
          0x7};
}

// Leaf 7 EBX is 0x281, bits 0, 7 and 9: the leaf has content, yet AVX2 (bit 5) and both BMI bits
// (3 and 8) are clear.
fake_cpu ivy_bridge_cpu() {
  return {{{0x0, 0, 0x0000000d, 0x756e6547, 0x6c65746e, 0x49656e69},
           {0x1, 0, 0x000306a9, 0x00000800, 0xfe982203, 0x078bfbfd},
           {0x4, 0, 0x00000121, 0x01c0003f, 0x0000003f, 0x00000001},
           {0x6, 0, 0x00000004, 0x00000000, 0x00000000, 0x00000000},
           {0x7, 0, 0x00000000, 0x00000281, 0x00000000, 0x00000000},
           {0x80000000, 0, 0x80000008, 0, 0, 0},
           {0x80000001, 0, 0x000306a9, 0x00000000, 0x00000001, 0x28100800}},
          0x7};
}

// OSXSAVE is clear, so code under test must not read XCR0 at all. Leaf 7 is not listed but lies
// below the limit of 0xb, so it answers zeros.
fake_cpu nehalem_cpu() {
  return {{{0x0, 0, 0x0000000b, 0x756e6547, 0x6c65746e, 0x49656e69},
           {0x1, 0, 0x000106a3, 0x00000800, 0x80982201, 0x078bfbfd},
           {0x80000000, 0, 0x80000008, 0, 0, 0},
           {0x80000001, 0, 0x000106a3, 0x00000000, 0x00000001, 0x20100800}},
          0x0};
}

// Leaf 0 names AMD, so leaves above the limit answer zeros too. OSXSAVE and AVX are clear, as in
// nehalem_cpu.
fake_cpu qemu64_cpu() {
  return {{{0x0, 0, 0x0000000d, 0x68747541, 0x444d4163, 0x69746e65},
           {0x1, 0, 0x00060fb1, 0x00000800, 0x80002001, 0x078bfbfd},
           {0x80000000, 0, 0x80000008, 0, 0, 0},
           {0x80000001, 0, 0x00060fb1, 0x00000000, 0x00000005, 0x2193fbfd}},
          0x0};
}

// AVX2 without AVX-512: bit 16 of leaf 7 EBX is clear, and XCR0 0x207 has bits 0, 1, 2 and 9 but
// none of the AVX-512 state bits 5 to 7.
fake_cpu zen3_cpu() {
  return {{{0x0, 0, 0x00000010, 0x68747541, 0x444d4163, 0x69746e65},
           {0x1, 0, 0x00a00f11, 0x0e100800, 0xfffa3203, 0x178bfbfd},
           {0x7, 0, 0x00000000, 0x219c07ab, 0x0040069c, 0x88000010},
           {0x80000000, 0, 0x80000023, 0, 0, 0},
           {0x80000001, 0, 0x00a00f11, 0x40000000, 0x004003f3, 0x2fd3fbfd}},
          0x207};
}

// Here both halves of AVX-512 are present: bit 16 of leaf 7 EBX is set, and XCR0 0xe7 enables
// state bits 5 to 7 besides the YMM state.
fake_cpu zen5_cpu() {
  return {{{0x0, 0, 0x0000001c, 0x68747541, 0x444d4163, 0x69746e65},
           {0x1, 0, 0x00b00f21, 0x02100800, 0xfffa3203, 0x178bfbfd},
           {0x7, 0, 0x00000001, 0xf1bf07ab, 0x00405fc6, 0x8c000110},
           {0x80000000, 0, 0x80000021, 0, 0, 0},
           {0x80000001, 0, 0x00b00f21, 0x40000000, 0x00c003f3, 0x2fd3fbfd}},
          0xe7};
}

// The brand leaves are written out as register words here instead of going through with_brand, so
// a change to that function does not reach this model.
fake_cpu icelake_sp_cpu() {
  return {{{0x0, 0, 0x0000001b, 0x756e6547, 0x6c65746e, 0x49656e69},
           {0x1, 0, 0x000606a6, 0x06100800, 0xfffa3203, 0x1f8bfbff},
           {0x7, 0, 0x00000002, 0xf1bf27eb, 0x00415f5e, 0xbc000410},
           {0x80000000, 0, 0x80000008, 0, 0, 0},
           {0x80000001, 0, 0x00000000, 0x00000000, 0x00000121, 0x2c100800},
           {0x80000002, 0, 0x65746e49, 0x2952286c, 0x6f655820, 0x2952286e},
           {0x80000003, 0, 0x6f725020, 0x73736563, 0x4020726f, 0x362e3220},
           {0x80000004, 0, 0x7a484730, 0x00000000, 0x00000000, 0x00000000}},
          0x2e7};
}

namespace {
constexpr uint32_t hypervisor_bit = 1u << 31;

// Clears bit 31 of leaf 1 ECX and keeps the rest. Of the models below only penryn_cpu and
// kvm64_cpu have it set in their tables; the former's 0x80082201 becomes 0x00082201.
fake_cpu bare(const fake_cpu& cpu) {
  return with_register(cpu, 1, avx_report::cpuid_ecx,
                       register_of(cpu, 1, avx_report::cpuid_ecx) & ~hypervisor_bit);
}
}  // namespace

// Takes the model by value, so the caller's copy keeps its old brand. The text must be a valid C
// string; beyond 48 bytes it is cut, and at 48 or more no terminating zero is stored.
fake_cpu with_brand(fake_cpu cpu, const char* brand) {
  char text[48] = {};
  memcpy(text, brand, strnlen(brand, sizeof text));
  uint32_t words[12];
  // Copies bytes, so on little-endian x86 the first character lands in the lowest byte of EAX, as
  // CPUID reports it: "AMD " becomes 0x20444d41.
  memcpy(words, text, sizeof words);
  // Old brand leaves go first, or a model that already lists them, such as conroe_cpu, would end
  // up with two entries for the same leaf.
  cpu.leaves.erase(std::remove_if(cpu.leaves.begin(), cpu.leaves.end(),
                                  [](const cpuid_answer& answer) {
                                    return answer.leaf >= 0x80000002 && answer.leaf <= 0x80000004;
                                  }),
                   cpu.leaves.end());
  // Each leaf takes four words, 16 characters. The 33 characters of athlon64_cpu's brand fill the
  // first two leaves and leave only the final "+" for EAX of 0x80000004.
  for (size_t part = 0; part < 3; ++part) {
    cpu.leaves.push_back({0x80000002 + static_cast<uint32_t>(part), 0, words[4 * part],
                          words[4 * part + 1], words[4 * part + 2], words[4 * part + 3]});
  }
  // A brand leaf above the extended limit would be answered as out of range despite being listed.
  // The limit is only ever raised: a model that reports 0x80000008 keeps it.
  if (register_of(cpu, 0x80000000, avx_report::cpuid_eax) < 0x80000004) {
    cpu = with_register(cpu, 0x80000000, avx_report::cpuid_eax, 0x80000004);
  }
  return cpu;
}

// The brand words in this table do not survive: with_brand removes them and stores the string
// below instead.
fake_cpu conroe_cpu() {
  return with_brand(bare({{{0x0, 0, 0x0000000a, 0x756e6547, 0x6c65746e, 0x49656e69},
                           {0x1, 0, 0x000006f3, 0x00000800, 0x0000e3bd, 0xbfebfbff},
                           {0x80000000, 0, 0x80000008, 0, 0, 0},
                           {0x80000001, 0, 0x000006f3, 0x00000000, 0x00000001, 0x20100800},
                           {0x80000002, 0, 0x65746e49, 0x6543206c, 0x6f72656c, 0x78345f6e},
                           {0x80000003, 0, 0x43282030, 0x6f726e6f, 0x654d2f65, 0x206d6f72},
                           {0x80000004, 0, 0x73616c43, 0x6f432073, 0x32206572, 0x00000029}},
                          0x0}),
                    "Intel(R) Core(TM)2 CPU          6600  @ 2.40GHz");
}

// SSE4.1 (bit 19) is set but SSE4.2 (bit 20) is not, so code must not take one for the other.
fake_cpu penryn_cpu() {
  return bare({{{0x0, 0, 0x0000000a, 0x756e6547, 0x6c65746e, 0x49656e69},
                {0x1, 0, 0x00010673, 0x00000800, 0x80082201, 0x078bfbfd},
                {0x80000000, 0, 0x80000008, 0, 0, 0},
                {0x80000001, 0, 0x00010673, 0x00000000, 0x00000001, 0x20100800},
                {0x80000002, 0, 0x65746e49, 0x6f43206c, 0x32206572, 0x6f754420},
                {0x80000003, 0, 0x78395020, 0x28207878, 0x726e6550, 0x43206e79},
                {0x80000004, 0, 0x7373616c, 0x726f4320, 0x29322065, 0x00000000}},
               0x0});
}

// Leaf 7 is listed with zeros, which gives the same answer as leaving it out, since it lies below
// the limit of 0xd.
fake_cpu kvm64_cpu() {
  return bare({{{0x0, 0, 0x0000000d, 0x756e6547, 0x6c65746e, 0x49656e69},
                {0x1, 0, 0x00000f61, 0x00000800, 0x80002001, 0x078bfbfd},
                {0x7, 0, 0x00000000, 0x00000000, 0x00000000, 0x00000000},
                {0x80000000, 0, 0x80000008, 0, 0, 0},
                {0x80000001, 0, 0x00000f61, 0x00000000, 0x00000000, 0x20100800},
                {0x80000002, 0, 0x6d6d6f43, 0x4b206e6f, 0x70204d56, 0x65636f72},
                {0x80000003, 0, 0x726f7373, 0x00000000, 0x00000000, 0x00000000},
                {0x80000004, 0, 0x00000000, 0x00000000, 0x00000000, 0x00000000}},
               0x0});
}

// The highest basic leaf is 1, so leaf 7 is out of range, and for this vendor the fake answers
// zeros rather than the data of leaf 1.
fake_cpu athlon64_cpu() {
  return with_brand(bare({{{0x0, 0, 0x00000001, 0x68747541, 0x444d4163, 0x69746e65},
                           {0x1, 0, 0x00020fc2, 0x00000800, 0x00000001, 0x078bfbff},
                           {0x80000000, 0, 0x80000018, 0, 0, 0},
                           {0x80000001, 0, 0x00020fc2, 0x00000000, 0x00000001, 0xe3d3fbff}},
                          0x0}),
                    "AMD Athlon(tm) 64 Processor 3200+");
}

// POPCNT and LZCNT are reported without SSSE3, SSE4.1 or AVX, so the bit-counting instructions do
// not imply the vector ones.
fake_cpu phenom_ii_cpu() {
  return with_brand(bare({{{0x0, 0, 0x00000005, 0x68747541, 0x444d4163, 0x69746e65},
                           {0x1, 0, 0x00100f43, 0x00040800, 0x00802009, 0x178bfbff},
                           {0x80000000, 0, 0x8000001b, 0, 0, 0},
                           {0x80000001, 0, 0x00100f43, 0x10001b99, 0x000037ff, 0xefd3fbff}},
                          0x0}),
                    "AMD Phenom(tm) II X4 955 Processor");
}

// OSXSAVE is set while AVX is clear, so XCR0 may be read, and its value 0x1b (bits 0, 1, 3 and 4)
// lacks the YMM bit, 2.
fake_cpu celeron_j4125_cpu() {
  return with_brand(bare({{{0x0, 0, 0x00000018, 0x756e6547, 0x6c65746e, 0x49656e69},
                           {0x1, 0, 0x000706a8, 0x00400800, 0x4ff8ebbf, 0xbfebfbff},
                           {0x7, 0, 0x00000000, 0x2294e283, 0x00400004, 0xac000400},
                           {0x80000000, 0, 0x80000008, 0, 0, 0},
                           {0x80000001, 0, 0x00000000, 0x00000000, 0x00000101, 0x2c100800}},
                          0x1b}),
                    "Intel(R) Celeron(R) J4125 CPU @ 2.00GHz");
}

// Like celeron_j4125_cpu in AVX and XCR0, but LZCNT is present: ECX of 0x80000001 is 0x121, with
// bit 5 set, against 0x101 there.
fake_cpu pentium_gold_g5400_cpu() {
  return with_brand(bare({{{0x0, 0, 0x00000016, 0x756e6547, 0x6c65746e, 0x49656e69},
                           {0x1, 0, 0x000906ea, 0x00100800, 0x4ddaebbf, 0xbfebfbff},
                           {0x7, 0, 0x00000000, 0x029c4683, 0x00000000, 0x9c000400},
                           {0x80000000, 0, 0x80000008, 0, 0, 0},
                           {0x80000001, 0, 0x00000000, 0x00000000, 0x00000121, 0x2c100800}},
                          0x1b}),
                    "Intel(R) Pentium(R) Gold G5400 CPU @ 3.70GHz");
}

// Has AVX-512F, DQ, CD, BW and VL in leaf 7 EBX, but not IFMA (bit 21), which icelake_sp_cpu sets;
// VBMI and VNNI are likewise clear in ECX.
fake_cpu skylake_sp_cpu() {
  return with_brand(bare({{{0x0, 0, 0x00000016, 0x756e6547, 0x6c65746e, 0x49656e69},
                           {0x1, 0, 0x00050654, 0x00400800, 0x7ffefbff, 0xbfebfbff},
                           {0x7, 0, 0x00000000, 0xd39ffffb, 0x00000018, 0x9c000000},
                           {0x80000000, 0, 0x80000008, 0, 0, 0},
                           {0x80000001, 0, 0x00000000, 0x00000000, 0x00000121, 0x2c100800}},
                          0x2e7}),
                    "Intel(R) Xeon(R) Gold 6148 CPU @ 2.40GHz");
}

// The one model with a second subleaf: AVX-VNNI is bit 4 of EAX in leaf 7, subleaf 1, so a lookup
// by leaf number alone would miss it. AVX-512F is clear, and XCR0 0x207 does not enable its state
// either.
fake_cpu alder_lake_cpu() {
  return with_brand(bare({{{0x0, 0, 0x00000020, 0x756e6547, 0x6c65746e, 0x49656e69},
                           {0x1, 0, 0x00090672, 0x00800800, 0x7ffafbff, 0xbfebfbff},
                           {0x7, 0, 0x00000002, 0x239c27eb, 0x98c007bc, 0xfc1cc410},
                           {0x7, 1, 0x00400810, 0x00000000, 0x00000000, 0x00000000},
                           {0x80000000, 0, 0x80000008, 0, 0, 0},
                           {0x80000001, 0, 0x00000000, 0x00000000, 0x00000121, 0x2c100800}},
                          0x207}),
                    "12th Gen Intel(R) Core(TM) i7-12700K");
}
