/*
 * Builds the inputs for avx_explain's tests and flattens its answers into strings and lists that
 * are easy to compare. The builders take a processor or a set of OS facts and return a changed
 * copy, so calls can be nested. Explaining then loads the fake processor, works out the probes'
 * answers from it and passes both, with the OS facts, to the judgement. The loaded processor is
 * shared state, so whatever asks which features are usable must run after the load.
 */
#include "explain_fixture.h"

#include <cstring>
#include <sstream>

#include "avx_report/cpu/x86_features.h"

using namespace avx_report;

namespace {
constexpr uint32_t hypervisor_bit = 1u << 31;
}

fake_cpu without(const fake_cpu& cpu, uint32_t leaf, cpuid_register reg, uint32_t bits) {
  return with_register(cpu, leaf, reg, register_of(cpu, leaf, reg) & ~bits);
}

// Sets the hypervisor bit in leaf 1's ECX and adds leaf 0x40000000 with the signature in EBX, ECX
// and EDX. A signature under 12 characters is padded with zero bytes and a longer one is cut.
fake_cpu under_hypervisor(const fake_cpu& processor, const char* signature) {
  uint32_t words[3] = {};
  memcpy(words, signature, strnlen(signature, 12));
  fake_cpu cpu =
      with_register(processor, 1, cpuid_ecx, register_of(processor, 1, cpuid_ecx) | hypervisor_bit);
  cpu.leaves.push_back({0x40000000, 0, 0x40000001, words[0], words[1], words[2]});
  return cpu;
}

probes probes::changed(int feature, int answer) const {
  probes copy = *this;
  copy.changes.push_back({feature, answer});
  return copy;
}

void probes::answer(probe_answers& runs) const {
  for (int feature = 0; feature < feature_count; ++feature) {
    runs[feature] = feature_usable(feature);
  }
  // Applied after the defaults so that they override them; if a feature was changed twice, the
  // later change wins.
  for (const auto& change : changes) {
    runs[change.first] = change.second;
  }
}

os_facts linux_with(const std::vector<const char*>& words, const char* gds_state) {
  os_facts os;
  os.system = "Linux";
  os.has_command_line = true;
  os.command_line_readable = true;
  os.has_glibc_loader = true;
  std::string line;
  for (const char* word : words) {
    line += std::string(word) + " ";
  }
  keep_relevant_words(line.c_str(), os);
  os.gds_state_known = gds_state != nullptr;
  // A null state becomes an empty string, because a std::string must not be assigned from a null
  // pointer.
  os.gds_state = gds_state != nullptr ? gds_state : "";
  return os;
}

os_facts windows() {
  os_facts os;
  os.system = "Windows";
  return os;
}

os_facts with_dmi(os_facts os, const char* vendor, const char* product, const char* asset) {
  os.dmi_sys_vendor = vendor;
  os.dmi_product_name = product;
  os.dmi_chassis_asset_tag = asset;
  return os;
}

os_facts with_release(os_facts os, const char* release) {
  os.kernel_release = release;
  return os;
}

os_facts with_tunables(os_facts os, const char* tunables) {
  os.glibc_tunables_set = true;
  os.glibc_tunables = tunables;
  return os;
}

os_facts with_tsx_state(os_facts os, const char* state) {
  os.tsx_state_known = true;
  os.tsx_state = state;
  return os;
}

os_facts with_own_cpuinfo(os_facts os, const fake_cpu& cpu,
                          const std::vector<const char*>& left_out) {
  // Needed before feature_usable below, and the processor stays loaded after the return.
  load_fake_cpu(cpu);
  std::string text = "processor\t: 0\nvendor_id\t: ";
  char vendor[13] = {};
  // Leaf 0 spells the vendor in the order EBX, EDX, ECX, unlike the hypervisor leaf. The 13th byte
  // of the buffer stays zero and ends the string.
  const uint32_t words[3] = {register_of(cpu, 0, cpuid_ebx), register_of(cpu, 0, cpuid_edx),
                             register_of(cpu, 0, cpuid_ecx)};
  memcpy(vendor, words, 12);
  const uint32_t signature = register_of(cpu, 1, cpuid_eax);
  uint32_t family = (signature >> 8) & 0xf;
  uint32_t model = (signature >> 4) & 0xf;
  // The extended family counts only when the base family is 15. Signature 0x00A20F10 gives 15 + 10
  // = 25, and model 1 + (2 << 4) = 33.
  if (family == 0xf) {
    family += (signature >> 20) & 0xff;
  }
  if (family >= 6) {
    model += ((signature >> 16) & 0xf) << 4;
  }
  text += std::string(vendor) + "\ncpu family\t: " + std::to_string(family) +
          "\nmodel\t\t: " + std::to_string(model) + "\nflags\t\t:";
  for (int feature = 0; feature < feature_count; ++feature) {
    const char* flag = feature_linux_name(feature);
    bool keep = flag != nullptr && feature_usable(feature) == 1;
    for (const char* out : left_out) {
      // The test of keep comes first so that strcmp never sees a null flag.
      keep = keep && strcmp(out, flag) != 0;
    }
    if (keep) {
      text += std::string(" ") + flag;
    }
  }
  // The second processor names another vendor, so a parser that ran on past the first block would
  // show it.
  text += " erms\n\nprocessor\t: 1\nvendor_id\t: SomeoneElse\n";
  os.cpuinfo = parse_cpuinfo(text);
  return os;
}

os_facts with_foreign_cpuinfo(os_facts os) {
  os.cpuinfo = parse_cpuinfo(
      "processor\t: 0\nvendor_id\t: AuthenticAMD\ncpu family\t: 26\nmodel\t\t: 2\nflags\t\t: fpu "
      "sse sse2 avx avx2 avx512f\n");
  return os;
}

explain_answer explain(const fake_cpu& cpu, const probes& answers, const os_facts& os,
                       const need& asked, const run_report* run) {
  load_fake_cpu(cpu);
  // Detection results kept from an earlier processor must go before the probes and the facts are
  // worked out for this one.
  reset_detection_cells();
  probe_answers runs;
  answers.answer(runs);
  return judge_and_explain(gather_facts(runs, os), asked, nullptr, run);
}

need required(const char* text) {
  need asked;
  std::string error;
  if (!parse_need(text, asked, error)) {
    // A bad requirement does not stop the test here; the parser's error travels in the text
    // instead.
    asked.text = "unparsable: " + error;
  }
  return asked;
}

std::vector<std::string> cause_ids(const explain_answer& answer) {
  std::vector<std::string> ids;
  for (const found_cause& found : answer.causes) {
    ids.push_back(found.cause->id);
  }
  return ids;
}

std::vector<std::string> names_where(const bool (&flags)[feature_count]) {
  std::vector<std::string> names;
  for (int feature = 0; feature < feature_count; ++feature) {
    if (flags[feature]) {
      names.push_back(feature_name(feature));
    }
  }
  return names;
}

std::string all_why(const explain_answer& answer) {
  std::string text;
  for (const found_cause& found : answer.causes) {
    text += found.why + "\n";
  }
  return text;
}

std::string all_next(const explain_answer& answer) {
  std::string text;
  for (const found_cause& found : answer.causes) {
    text += found.next + "\n";
  }
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  // A final line feed adds no empty last line, but blank lines in between are kept: "a\n\nb\n"
  // gives three entries.
  while (std::getline(stream, line)) {
    lines.push_back(line);
  }
  return lines;
}
