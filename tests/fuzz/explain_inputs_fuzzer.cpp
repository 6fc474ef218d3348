// libFuzzer target for avx_explain's readers of outside input: the first
// byte picks the reader (/proc/cpuinfo, GLIBC_TUNABLES, the kernel command
// line, --require, a value to print), the rest is its input. Beside the
// sanitizers, each answer is held to what its reader promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "avx_report/cpu/x86_features.h"
#include "explain/judgement/requirement.h"
#include "explain/machine/os_facts.h"
#include "explain/views/kernel_command_line.h"
#include "explain/views/loader_tunables.h"
#include "explain/words/printable.h"

namespace {

void require(bool holds) {
  if (!holds) {
    abort();
  }
}

void cpuinfo(const std::string& text) {
  const cpuinfo_facts facts = parse_cpuinfo(text);
  for (const std::string& flag : facts.flags) {
    require(!flag.empty() && flag.find(' ') == std::string::npos);
  }
}

void tunables(const std::string& text, bool xsavec) {
  const loader_masks masks = read_loader_masks(text, xsavec);
  require(masks.hwcaps_set || (masks.ignored.empty() && !masks.no_vector_state));
  for (int feature = 0; feature < avx_report::feature_count; ++feature) {
    const char* name = avx_report::feature_glibc_name(feature);
    // A feature is masked by its own name, or by -XSAVE.
    require(!masks.masked[feature] || masks.no_vector_state ||
            (name != nullptr && masks.value.find(std::string("-") + name) != std::string::npos));
  }
  for (const std::string& item : masks.ignored) {
    require(!item.empty() && masks.value.find(item) != std::string::npos);
  }
}

void command_line(const std::string& text) {
  os_facts os;
  keep_relevant_words(text.c_str(), os);
  const clearcpuid_use use = read_clearcpuid(os);
  require(!use.present || use.word.compare(0, 11, "clearcpuid=") == 0);
  // The kernel reads no more than its buffer holds: at most one entry for
  // every two characters of it.
  require(use.entries.size() <= (clearcpuid_read_length + 1) / 2);
  for (const clearcpuid_entry& entry : use.entries) {
    require(!entry.text.empty() && entry.text.find(',') == std::string::npos);
    require(entry.text.size() <= clearcpuid_read_length);
  }
}

void requirement(const std::string& text) {
  need asked;
  std::string error;
  if (parse_need(text.c_str(), asked, error)) {
    bool any = false;
    for (const bool wanted : asked.wanted) {
      any = any || wanted;
    }
    require(any && asked.level >= 0 && asked.level <= 4);
    // Each note once, however often its spelling is given.
    for (size_t i = 0; i < asked.notes.size(); ++i) {
      for (size_t j = 0; j < i; ++j) {
        require(asked.notes[i] != asked.notes[j]);
      }
    }
  } else {
    require(!error.empty() && error.size() < 400);
  }
}

bool clean(const std::string& text) {
  for (size_t at = 0; at < text.size(); ++at) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    const unsigned char next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
    if (byte < 0x20 || byte == 0x7f || (byte == 0xc2 && next >= 0x80 && next <= 0x9f)) {
      return false;
    }
  }
  return valid_utf8(text) == text;
}

void printing(const std::string& text, size_t width) {
  require(clean(printable(text)));
  require(columns(printable_in_part(text, width)) <= width + 24);
  for (const std::string& line : wrapped(printable(text), "  [x] ", "    ", width)) {
    require(columns(line) <= width);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  // The readers take C strings: what follows a NUL is not theirs.
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string text = input.substr(0, input.find('\0'));
  switch (data[0] % 6) {
    case 0:
      cpuinfo(input);
      break;
    case 1:
    case 2:
      tunables(text, data[0] % 6 == 1);
      break;
    case 3:
      command_line(text);
      break;
    case 4:
      requirement(text);
      break;
    default:
      printing(input, 20 + data[0] % 61);
      break;
  }
  return 0;
}
