// Gathering the facts through the libraries' probes.
#include "facts.h"

#include <cstdlib>
#include <cstring>

#include "avx_report/convert/argb_to_uv.h"
#include "avx_report/cpu/cpu_flags.h"
#include "avx_report/cpu/haswell_and_custom_checks.h"
#include "avx_report/cpu/processor.h"
#include "avx_report/cpu/x86_features.h"
#include "cpu/baseline_build.h"
#include "cpu/flag_overrides.h"
#include "cpu/illegal_instruction_guard.h"

using namespace avx_report;

namespace {

// CPUID leaf 1 ECX: a hypervisor runs this machine, and the OS has enabled
// XSAVE.
constexpr uint32_t hypervisor_bit = 1u << 31;
constexpr uint32_t osxsave_bit = 1u << 27;
constexpr uint32_t hypervisor_leaves = 0x40000000;
constexpr uint32_t extended_leaves = 0x80000000;
constexpr uint32_t last_brand_leaf = 0x80000004;
constexpr uint32_t xsave_leaf = 0xd;
constexpr uint32_t avx10_leaf = 0x24;
constexpr uint32_t xsavec_bit = 1u << 1;

// The text buffer must hold 4 * count + 1 bytes: 13 for three registers, 49 for twelve, which are
// the sizes facts.h gives its arrays. On little-endian x86, plain memory order is the order CPUID
// spells text in.
void copy_words(char* text, const uint32_t* words, size_t count) {
  memcpy(text, words, 4 * count);
  text[4 * count] = '\0';
}

struct trial_rows {
  uint8_t argb[2 * 32 * 4];
  uint8_t u[16];
  uint8_t v[16];
};

// Takes a void pointer because the guard calls it. The stride of 32 * 4 = 128 bytes makes the
// second half of argb the second row.
void convert_zeroed_rows(void* context) {
  trial_rows* rows = static_cast<trial_rows*>(context);
  argb_rows_to_uv_avx2(rows->argb, 32 * 4, rows->u, rows->v, 32);
}

void gather_processor(explain_facts& facts) {
  cpuid_words words = {0, 0, 0, 0};
  query_cpuid(0, 0, words);
  facts.highest_basic_leaf = words[cpuid_eax];
  // The vendor is spelled EBX, EDX, ECX, unlike the hypervisor's signature below, which runs EBX,
  // ECX, EDX.
  const uint32_t vendor[3] = {words[cpuid_ebx], words[cpuid_edx], words[cpuid_ecx]};
  copy_words(facts.vendor, vendor, 3);

  query_cpuid(extended_leaves, 0, words);
  facts.highest_extended_leaf = words[cpuid_eax];
  facts.brand[0] = '\0';
  // The brand takes all three of its leaves, so a processor that stops short of the last one keeps
  // the empty string.
  if (facts.highest_extended_leaf >= last_brand_leaf) {
    uint32_t brand[12];
    for (size_t part = 0; part < 3; ++part) {
      // Parts 0 to 2 ask leaves 0x80000002 to 0x80000004. Each gives 16 bytes, and copying them
      // whole relies on cpuid_words holding EAX, EBX, ECX, EDX in that order.
      query_cpuid(last_brand_leaf - 2 + static_cast<uint32_t>(part), 0, words);
      memcpy(brand + 4 * part, words, sizeof words);
    }
    copy_words(facts.brand, brand, 12);
    // Some processors pad the brand with blanks in front.
    const size_t blanks = strspn(facts.brand, " ");
    // The ranges overlap, hence memmove; the + 1 carries the terminator along. A brand of blanks
    // alone becomes "".
    memmove(facts.brand, facts.brand + blanks, strlen(facts.brand + blanks) + 1);
  }

  query_cpuid(1, 0, words);
  const uint32_t signature = words[cpuid_eax];
  facts.signature = signature;
  // The extended family counts only where the family is 15, the extended
  // model only from family 6 on (AMD's families above 15 have it too).
  const uint32_t base_family = (signature >> 8) & 0xf;
  // Signature 0x306c3 has base family 6, model 0xc and extended model 3, giving family 6, model
  // 0x3c, stepping 3. For 0xa20f10 the base family is 15, so the family is 0xf + 0xa = 0x19 and
  // the model 0x21.
  facts.family = base_family;
  facts.model = (signature >> 4) & 0xf;
  if (base_family == 0xf) {
    facts.family += (signature >> 20) & 0xff;
  }
  if (base_family == 6 || base_family == 0xf) {
    facts.model += ((signature >> 16) & 0xf) << 4;
  }
  facts.stepping = signature & 0xf;
  facts.hypervisor = (words[cpuid_ecx] & hypervisor_bit) != 0;
  facts.osxsave = (words[cpuid_ecx] & osxsave_bit) != 0;
  facts.hypervisor_signature[0] = '\0';
  if (facts.hypervisor) {
    query_cpuid(hypervisor_leaves, 0, words);
    const uint32_t name[3] = {words[cpuid_ebx], words[cpuid_ecx], words[cpuid_edx]};
    copy_words(facts.hypervisor_signature, name, 3);
  }
  facts.xcr0_known = facts.osxsave;
  // XGETBV is an illegal instruction while OSXSAVE is clear, so XCR0 is read only behind that bit.
  // The 0 stored otherwise means "not read", which xcr0_known tells apart.
  facts.xcr0 = facts.osxsave ? read_xcr0() : 0;
  facts.avx10_version = 0;
  // The highest leaf is checked first because Intel processors answer a basic leaf beyond it with
  // another leaf's data.
  if (facts.highest_basic_leaf >= avx10_leaf && feature_claimed(feature_avx10) == 1) {
    query_cpuid(avx10_leaf, 0, words);
    facts.avx10_version = words[cpuid_ebx] & 0xff;
  }
  facts.xsavec = false;
  if (facts.highest_basic_leaf >= xsave_leaf) {
    query_cpuid(xsave_leaf, 1, words);
    facts.xsavec = (words[cpuid_eax] & xsavec_bit) != 0;
  }
}

void gather_report(explain_facts& facts) {
  report_answers& report = facts.report;
  report.haswell_stage = haswell_failing_stage();
  report.haswell = report.haswell_stage == haswell_stage_none ? 1 : 0;
  report.avx = has_cpu_flag(CPU_HAS_AVX) != 0 ? 1 : 0;
  report.avx2 = has_cpu_flag(CPU_HAS_AVX2) != 0 ? 1 : 0;
  report.custom_avx = custom_avx_check();
  report.custom_avx2 = custom_avx2_check();
  report.trial = "not run";
  // -1 lies outside a byte's range, so it cannot be mistaken for a converted value; it stays
  // unless the trial completes.
  report.u = report.v = -1;
  // The flag set decides here, not CPUID's claim, and the override variables have a say in it. The
  // guard turns a refused instruction into "failed".
  if (report.avx2 == 1) {
    trial_rows rows = {};
    if (run_catching_illegal_instruction(convert_zeroed_rows, &rows)) {
      report.trial = "complete";
      report.u = rows.u[0];
      report.v = rows.v[0];
    } else {
      report.trial = "failed";
    }
  }
}

}  // namespace

explain_facts gather_facts(const probe_answers& runs, const os_facts& os) {
  explain_facts facts = {};
  gather_processor(facts);
  facts.program_is_64_bit = sizeof(void*) == 8;
  for (int feature = 0; feature < feature_count; ++feature) {
    // Only claimed is reduced to a bool; enabled and runs keep their -1, which usable() and
    // missing_here() do not count as a failure.
    facts.features[feature] = {feature_claimed(feature) == 1, feature_enabled(feature),
                               runs[feature]};
  }
  static_assert(sizeof(flag_overrides) / sizeof(flag_overrides[0]) == override_count,
                "one fact per override variable");
  for (size_t i = 0; i < override_count; ++i) {
    const char* variable = flag_overrides[i].variable;
    // value points into the environment and is not a copy, so changing the variable later can
    // leave it stale. It is kept beside takes_effect because a variable can be present without
    // taking effect.
    facts.overrides[i] = {variable, getenv(variable), env_flag_set(variable)};
  }
  facts.os = os;
  gather_report(facts);
  return facts;
}
