// The kernel's numbering of feature bits (word x 32 + bit, as in its
// cpufeatures.h), for the words that are CPUID registers.
#include "kernel_words.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu/baseline_build.h"

using namespace avx_report;

namespace {

// Each row names the CPUID register a kernel word copies. Words without a row, such as 3 or 8,
// hold bits Linux defines itself, and entry_of reports them so.
const struct {
  int word;
  uint32_t leaf;
  uint32_t subleaf;
  cpuid_register reg;
} kernel_words[] = {
    {0, 0x1, 0, cpuid_edx},         {1, 0x80000001, 0, cpuid_edx},  {4, 0x1, 0, cpuid_ecx},
    {6, 0x80000001, 0, cpuid_ecx},  {9, 0x7, 0, cpuid_ebx},         {10, 0xd, 1, cpuid_eax},
    {12, 0x7, 1, cpuid_eax},        {13, 0x80000008, 0, cpuid_ebx}, {14, 0x6, 0, cpuid_eax},
    {15, 0x8000000a, 0, cpuid_edx}, {16, 0x7, 0, cpuid_ecx},        {17, 0x80000007, 0, cpuid_ebx},
    {18, 0x7, 0, cpuid_edx},        {19, 0x8000001f, 0, cpuid_eax},
};

// Indexed by cpuid_register, so the order here must follow that enum's values.
const char* const register_names[] = {"EAX", "EBX", "ECX", "EDX"};

// The limit of five digits keeps atoi within int, the largest being 99999. A longer run of digits
// is then looked up as a name.
bool all_digits(const std::string& text) {
  return !text.empty() && text.size() < 6 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// A number splits into word and bit: 156 is 4 x 32 + 28, so word 4, leaf 1 ECX bit 28, which is
// AVX. Anything else is looked up as a Linux flag name.
clearcpuid_entry entry_of(const std::string& text) {
  clearcpuid_entry entry{text, -1, ""};
  if (all_digits(text)) {
    const int number = atoi(text.c_str());
    for (const auto& word : kernel_words) {
      if (word.word == number / 32) {
        entry.feature = feature_at_cpuid_bit(word.leaf, word.subleaf, word.reg, number % 32);
        // A real CPUID bit the table has no feature for keeps -1 and says where it points: 317 is
        // 9 x 32 + 29, "CPUID leaf 0x7 EBX bit 29".
        if (entry.feature < 0) {
          char place[64];
          // The rows use subleaf 0 or 1 alone, which is why a fixed ".1" is enough; a row with
          // another subleaf needs this changed too.
          snprintf(place, sizeof place, "CPUID leaf 0x%x%s %s bit %d",
                   static_cast<unsigned>(word.leaf), word.subleaf != 0 ? ".1" : "",
                   register_names[word.reg], number % 32);
          entry.place = place;
        }
        return entry;
      }
    }
    entry.place = "a flag of Linux's own";
    return entry;
  }
  // The match is exact, case included. A name that matches no flag leaves feature at -1 and place
  // empty.
  for (int feature = 0; feature < feature_count; ++feature) {
    const char* flag = feature_linux_name(feature);
    if (flag != nullptr && text == flag) {
      entry.feature = feature;
    }
  }
  return entry;
}

// Clearing each of these makes the kernel leave the state off, through its
// dependencies (AVX-512 needs AVX, AVX needs XSAVE).
bool turns_off(int feature, x86_state state) {
  switch (state) {
    case state_osxsave:
      return feature == feature_xsave;
    case state_ymm:
      return feature == feature_xsave || feature == feature_avx;
    case state_zmm:
      return feature == feature_xsave || feature == feature_avx || feature == feature_avx512f;
    default:
      return false;
  }
}

}  // namespace

// The returned word still carries its prefix.
std::string command_line_word(const os_facts& os, const char* prefix, bool last) {
  std::string found;
  for (const std::string& word : os.words) {
    if (word.compare(0, strlen(prefix), prefix) == 0) {
      found = word;
      if (!last) {
        break;
      }
    }
  }
  return found;
}

// Compares whole words, so "noxsave" is not found in "noxsaveopt".
bool command_line_has(const os_facts& os, const char* word) {
  return std::any_of(os.words.begin(), os.words.end(),
                     [&](const std::string& each) { return each == word; });
}

// Counts every clearcpuid= but parses the last alone: "clearcpuid=avx clearcpuid=pku" gives two
// instances and one entry, pku.
clearcpuid_use read_clearcpuid(const os_facts& os) {
  clearcpuid_use use;
  for (const std::string& word : os.words) {
    if (word.compare(0, 11, "clearcpuid=") == 0) {
      ++use.instances;
    }
  }
  use.word = command_line_word(os, "clearcpuid=", true);
  use.present = !use.word.empty();
  if (!use.present) {
    return use;
  }
  size_t start = strlen("clearcpuid=");
  // start may equal the size, after a trailing comma or a bare "clearcpuid="; that round finds an
  // empty item, adds nothing and ends the loop.
  while (start <= use.word.size()) {
    size_t end = use.word.find(',', start);
    if (end == std::string::npos) {
      end = use.word.size();
    }
    if (end > start) {
      use.entries.push_back(entry_of(use.word.substr(start, end - start)));
    }
    start = end + 1;
  }
  return use;
}

// feature must be a real index, since -1 would match entries that resolved to no feature.
bool clears(const clearcpuid_use& use, int feature) {
  return std::any_of(use.entries.begin(), use.entries.end(),
                     [&](const clearcpuid_entry& entry) { return entry.feature == feature; });
}

bool clears_state(const clearcpuid_use& use, x86_state state) {
  return !entries_clearing_state(use, state).empty();
}

std::string entries_clearing_state(const clearcpuid_use& use, x86_state state) {
  std::string joined;
  for (const clearcpuid_entry& entry : use.entries) {
    if (entry.feature >= 0 && turns_off(entry.feature, state)) {
      joined += joined.empty() ? "" : ", ";
      joined += entry.text;
      // A number means little to a reader, so its feature's name follows it; a name stands as
      // written.
      if (all_digits(entry.text)) {
        joined += std::string(" (") + feature_name(entry.feature) + ")";
      }
    }
  }
  return joined;
}
