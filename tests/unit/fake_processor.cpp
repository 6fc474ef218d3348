// Defines query_cpuid and read_xcr0, so the linker never takes the real ones
// out of the cpu archive for a test binary.
#include "fake_processor.h"

#include <mutex>
#include <utility>

#include "avx_report/cpu/cpu_flags.h"
#include "cpu/detection_cells.h"

using avx_report::cpuid_eax;
using avx_report::cpuid_ebx;
using avx_report::cpuid_ecx;
using avx_report::cpuid_edx;
using avx_report::cpuid_register;

namespace {
// Held while the table, the question list and the two flags are written or counted. question_hook
// stays outside it.
std::mutex fake_lock;
std::function<void(const processor_question&)> question_hook;
fake_cpu current_cpu;
std::vector<processor_question> questions;
bool seen_osxsave = false;
bool bad_xcr0_read = false;
constexpr uint32_t osxsave_bit = 1u << 27;
constexpr uint32_t extended_leaves = 0x80000000;

// The first match in list order wins, so a second row for the same pair would stay hidden. The
// pointer aims into current_cpu and is good only while fake_lock is held, since a load replaces
// the rows.
const cpuid_answer* listed(uint32_t leaf, uint32_t subleaf) {
  for (const cpuid_answer& answer : current_cpu.leaves) {
    if (answer.leaf == leaf && answer.subleaf == subleaf) {
      return &answer;
    }
  }
  return nullptr;
}

// A range whose first leaf is not listed counts as ending at 0, which puts every extended leaf
// above its end.
uint32_t highest_leaf(uint32_t range) {
  const cpuid_answer* top = listed(range, 0);
  return top != nullptr ? top->eax : 0;
}

// Intel documents that a leaf above the highest basic or extended leaf
// returns the data of the highest basic leaf; AMD returns zeros.
// A hypervisor answers its own leaves (0x40000000 up) whatever the
// processor's highest leaf; a processor without one answers them as above
// its highest basic leaf.
constexpr uint32_t hypervisor_leaves = 0x40000000;

// With a highest basic leaf of 1, a question for leaf 7 gets the leaf 1 row from an Intel table
// and nullptr, so zeros, from an AMD one. With a highest leaf of 0xd, an unlisted leaf 7 is within
// range and gives nullptr for both.
const cpuid_answer* answer_for(uint32_t leaf, uint32_t subleaf) {
  if (leaf >= hypervisor_leaves && leaf < extended_leaves && listed(leaf, subleaf) != nullptr) {
    return listed(leaf, subleaf);
  }
  const uint32_t range = leaf >= extended_leaves ? extended_leaves : 0;
  if (leaf <= highest_leaf(range)) {
    return listed(leaf, subleaf);
  }
  const cpuid_answer* vendor = listed(0, 0);
  // The vendor string runs through EBX, EDX, ECX, in that order.
  const bool intel = vendor != nullptr && vendor->ebx == 0x756e6547 && vendor->edx == 0x49656e69 &&
                     vendor->ecx == 0x6c65746e;  // "Genu" "ineI" "ntel"
  return intel ? listed(highest_leaf(0), subleaf) : nullptr;
}
}  // namespace

namespace avx_report {

void query_cpuid(uint32_t leaf, uint32_t subleaf, cpuid_words out) {
  // Runs before the lock is taken, so a hook may itself call cpuid_queries_of() or xcr0_reads(),
  // which lock the same non-recursive mutex.
  if (question_hook) {
    question_hook({false, leaf, subleaf});
  }
  const std::lock_guard<std::mutex> hold(fake_lock);
  questions.push_back({false, leaf, subleaf});
  // Cleared first, because a nullptr answer leaves the registers as they are here.
  out[cpuid_eax] = out[cpuid_ebx] = out[cpuid_ecx] = out[cpuid_edx] = 0;
  const cpuid_answer* answer = answer_for(leaf, subleaf);
  if (answer != nullptr) {
    out[cpuid_eax] = answer->eax;
    out[cpuid_ebx] = answer->ebx;
    out[cpuid_ecx] = answer->ecx;
    out[cpuid_edx] = answer->edx;
  }
  // Judged by the answer just given, and kept until the next load.
  if (leaf == 1 && (out[cpuid_ecx] & osxsave_bit) != 0) {
    seen_osxsave = true;
  }
}

uint64_t read_xcr0() {
  if (question_hook) {
    question_hook({true, 0, 0});
  }
  const std::lock_guard<std::mutex> hold(fake_lock);
  questions.push_back({true, 0, 0});
  // Only a leaf 1 question asked earlier counts; one that follows does not clear the flag.
  if (!seen_osxsave) {
    bad_xcr0_read = true;
  }
  return current_cpu.xcr0;
}

}  // namespace avx_report

void set_question_hook(std::function<void(const processor_question&)> hook) {
  question_hook = std::move(hook);
}

// The hook and the detection cells survive a load; set_question_hook() and reset_detection_cells()
// change those.
void load_fake_cpu(const fake_cpu& cpu) {
  const std::lock_guard<std::mutex> hold(fake_lock);
  current_cpu = cpu;
  questions.clear();
  seen_osxsave = false;
  bad_xcr0_read = false;
}

const std::vector<processor_question>& processor_questions() { return questions; }

int cpuid_queries_of(uint32_t leaf) {
  const std::lock_guard<std::mutex> hold(fake_lock);
  int count = 0;
  for (const processor_question& question : questions) {
    count += (!question.is_xcr0 && question.leaf == leaf) ? 1 : 0;
  }
  return count;
}

int xcr0_reads() {
  const std::lock_guard<std::mutex> hold(fake_lock);
  int count = 0;
  for (const processor_question& question : questions) {
    count += question.is_xcr0 ? 1 : 0;
  }
  return count;
}

bool xcr0_read_without_osxsave() { return bad_xcr0_read; }

void reset_detection_cells() {
  avx_report::haswell_verdict = -1;
  avx_report::cpu_flags = avx_report::CPU_FLAGS_UNSET;
}

namespace {
// Returns a reference so that with_register() can write through it.
uint32_t& register_in(cpuid_answer& answer, cpuid_register reg) {
  switch (reg) {
    case cpuid_eax:
      return answer.eax;
    case cpuid_ebx:
      return answer.ebx;
    case cpuid_ecx:
      return answer.ecx;
    default:
      return answer.edx;
  }
}
}  // namespace

// Looks at subleaf 0 only. An unlisted leaf is added with its other registers zero, but the
// highest leaf does not move: leaf 7 added to a table that ends at leaf 1 is still answered as out
// of range.
fake_cpu with_register(fake_cpu cpu, uint32_t leaf, cpuid_register reg, uint32_t value) {
  for (cpuid_answer& answer : cpu.leaves) {
    if (answer.leaf == leaf && answer.subleaf == 0) {
      register_in(answer, reg) = value;
      return cpu;
    }
  }
  cpuid_answer added = {leaf, 0, 0, 0, 0, 0};
  register_in(added, reg) = value;
  cpu.leaves.push_back(added);
  return cpu;
}

fake_cpu with_xcr0(fake_cpu cpu, uint64_t xcr0) {
  cpu.xcr0 = xcr0;
  return cpu;
}

// Reads the table itself, without the out-of-range rules of answer_for(), so 0 can mean an
// unlisted leaf as well as a zero register. The loop copies each row because register_in() takes a
// non-const one.
uint32_t register_of(const fake_cpu& cpu, uint32_t leaf, cpuid_register reg) {
  for (cpuid_answer answer : cpu.leaves) {
    if (answer.leaf == leaf && answer.subleaf == 0) {
      return register_in(answer, reg);
    }
  }
  return 0;
}
