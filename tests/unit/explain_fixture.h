// What avx_explain's tests share: a fake processor under a hypervisor's
// signature, the probes' answers, the OS's facts, and the answer judged
// from them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "explain/causes/causes.h"
#include "explain/judgement/answer.h"
#include "processor_models.h"

fake_cpu without(const fake_cpu& cpu, uint32_t leaf, avx_report::cpuid_register reg, uint32_t bits);
fake_cpu under_hypervisor(const fake_cpu& processor, const char* signature);

// The probes answer as a consistent processor would (what is claimed and
// enabled runs, nothing else), except where a test says otherwise.
struct probes {
  std::vector<std::pair<int, int>> changes;
  probes refused(int feature) const { return changed(feature, 0); }
  probes running(int feature) const { return changed(feature, 1); }
  probes changed(int feature, int answer) const;
  // For the fake processor in place.
  void answer(probe_answers& runs) const;
};

// Linux with these command-line words, and optionally a GDS state.
os_facts linux_with(const std::vector<const char*>& words, const char* gds_state = nullptr);
os_facts windows();
// The OS facts with DMI names, a kernel release or GLIBC_TUNABLES set.
os_facts with_dmi(os_facts os, const char* vendor, const char* product, const char* asset = "");
os_facts with_release(os_facts os, const char* release);
os_facts with_tunables(os_facts os, const char* tunables);
// The first line of the kernel's vulnerabilities/tsx_async_abort.
os_facts with_tsx_state(os_facts os, const char* state);
// /proc/cpuinfo as the kernel would show the fake processor: its vendor,
// family and model, and a flag for each usable feature, but those left out.
os_facts with_own_cpuinfo(os_facts os, const fake_cpu& cpu,
                          const std::vector<const char*>& left_out = {});
// /proc/cpuinfo of another processor (a user-mode emulator's host).
os_facts with_foreign_cpuinfo(os_facts os);

explain_answer explain(const fake_cpu& cpu, const probes& answers, const os_facts& os,
                       const need& asked = default_need(), const run_report* run = nullptr);
need required(const char* text);

std::vector<std::string> cause_ids(const explain_answer& answer);
// The names of the features whose flag is set, in table order.
std::vector<std::string> names_where(const bool (&flags)[avx_report::feature_count]);
std::string all_why(const explain_answer& answer);
// A printed text's lines, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);
std::string all_next(const explain_answer& answer);
