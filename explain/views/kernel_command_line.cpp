// The kernel's numbering of feature bits (word x 32 + bit, as in its
// cpufeatures.h), for the words that are CPUID registers. The reading
// follows Debian 12's Linux 6.1 (6.1.197): its cpu_parse_early_param() in
// arch/x86/kernel/cpu/common.c copies the last clearcpuid='s value into a
// 128-byte buffer, splits it at commas, and reads each item with
// kstrtouint(item, 10) before it looks for a flag of that name.
#include "kernel_command_line.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cpu/baseline_build.h"

using namespace avx_report;

namespace {

// NCAPINTS words of 32 flags: 22 in 6.1.197, whose stable releases added
// word 20 (CPUID 0x80000021 EAX) and word 21 (Linux's own) to 6.1.0's 20.
// A number from there on clears nothing.
constexpr uint32_t kernel_flag_count = 22 * 32;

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
    {18, 0x7, 0, cpuid_edx},        {19, 0x8000001f, 0, cpuid_eax}, {20, 0x80000021, 0, cpuid_eax},
};

const char* const register_names[] = {"EAX", "EBX", "ECX", "EDX"};

enum class number_reading { number, too_large, not_a_number };

// As kstrtouint(text, 10) reads it: an optional '+', then decimal digits
// alone, leading zeros included, up to UINT_MAX.
number_reading read_number(const std::string& text, uint32_t& number) {
  const size_t first = !text.empty() && text[0] == '+' ? 1 : 0;
  if (first == text.size() || text.find_first_not_of("0123456789", first) != std::string::npos) {
    return number_reading::not_a_number;
  }
  uint64_t value = 0;
  for (size_t at = first; at < text.size(); ++at) {
    value = value * 10 + static_cast<uint64_t>(text[at] - '0');
    if (value > UINT32_MAX) {
      return number_reading::too_large;
    }
  }
  number = static_cast<uint32_t>(value);
  return number_reading::number;
}

clearcpuid_entry entry_of(const std::string& text) {
  clearcpuid_entry entry{text, -1, "", false};
  uint32_t number = 0;
  const number_reading reading = read_number(text, number);
  if (reading == number_reading::too_large) {
    // The kernel then looks for a flag of that name, and no flag's name is
    // a number.
    entry.place = "too large a number for the kernel, and no flag's name: it clears nothing";
    return entry;
  }
  if (reading == number_reading::number) {
    entry.number = true;
    if (number >= kernel_flag_count) {
      entry.place = "beyond the " + std::to_string(kernel_flag_count) +
                    " flags Debian 12's Linux 6.1 numbers: it clears nothing";
      return entry;
    }
    for (const auto& word : kernel_words) {
      if (word.word == static_cast<int>(number / 32)) {
        entry.feature =
            feature_at_cpuid_bit(word.leaf, word.subleaf, word.reg, static_cast<int>(number % 32));
        if (entry.feature < 0) {
          char place[64];
          snprintf(place, sizeof place, "CPUID leaf 0x%x%s %s bit %u",
                   static_cast<unsigned>(word.leaf), word.subleaf != 0 ? ".1" : "",
                   register_names[word.reg], static_cast<unsigned>(number % 32));
          entry.place = place;
        }
        return entry;
      }
    }
    entry.place = "a flag of Linux's own";
    return entry;
  }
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

bool command_line_has(const os_facts& os, const char* word) {
  return std::any_of(os.words.begin(), os.words.end(),
                     [&](const std::string& each) { return each == word; });
}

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
  std::string value = use.word.substr(strlen("clearcpuid="));
  if (value.size() > clearcpuid_read_length) {
    use.cut = true;
    value.resize(clearcpuid_read_length);
  }
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(',', start);
    if (end == std::string::npos) {
      end = value.size();
    }
    if (end > start) {
      use.entries.push_back(entry_of(value.substr(start, end - start)));
    }
    start = end + 1;
  }
  return use;
}

bool clears(const clearcpuid_use& use, int feature) {
  return std::any_of(use.entries.begin(), use.entries.end(),
                     [&](const clearcpuid_entry& entry) { return entry.feature == feature; });
}

bool clears_state(const clearcpuid_use& use, x86_state state) {
  return !entries_clearing_state(use, state).empty();
}

std::string entries_clearing_state(const clearcpuid_use& use, x86_state state) {
  std::vector<std::string> named;
  for (const clearcpuid_entry& entry : use.entries) {
    if (entry.feature >= 0 && turns_off(entry.feature, state)) {
      const std::string text =
          entry.number ? entry.text + " (" + feature_name(entry.feature) + ")" : entry.text;
      if (std::find(named.begin(), named.end(), text) == named.end()) {
        named.push_back(text);
      }
    }
  }
  std::string joined;
  for (const std::string& text : named) {
    joined += (joined.empty() ? "" : ", ") + text;
  }
  return joined;
}
