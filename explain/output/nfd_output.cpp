// node-feature-discovery's local source reads every file of its features.d
// whose name does not begin with a dot, a label per name=value line, and
// prefixes each name with feature.node.kubernetes.io/. Names and values
// follow Kubernetes' label rules: at most 63 characters, alphanumeric at
// both ends, '-', '_' and '.' between. The expiry directive comes first,
// so that it covers every line after it.
#include <cstdio>
#include <string>

#include "cpu/baseline_build.h"
#include "explain/causes/causes.h"
#include "machine_formats.h"

using namespace avx_report;

namespace {

constexpr size_t label_limit = 63;

bool alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Any text as a label value: what the rules forbid becomes '-', the ends
// are trimmed to alphanumerics, the rest cut to 63 ("Microsoft Hv" becomes
// "Microsoft-Hv"); "unknown" where nothing is left.
std::string label_value(const std::string& text) {
  std::string value;
  for (const char c : text) {
    value += alphanumeric(c) || c == '-' || c == '_' || c == '.' ? c : '-';
  }
  size_t first = 0;
  while (first < value.size() && !alphanumeric(value[first])) {
    ++first;
  }
  value.erase(0, first);
  if (value.size() > label_limit) {
    value.resize(label_limit);
  }
  while (!value.empty() && !alphanumeric(value.back())) {
    value.pop_back();
  }
  return value.empty() ? "unknown" : value;
}

// The flag's own name where Linux has one, as a label name allows it.
std::string feature_label(int feature) {
  const char* linux_name = feature_linux_name(feature);
  std::string name = linux_name != nullptr ? linux_name : feature_name(feature);
  for (char& c : name) {
    c = alphanumeric(c) || c == '_' || c == '.' ? c : '-';
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return name;
}

// RFC 3339 in UTC, from the seconds since 1970, as a civil date (no
// gmtime: the same on every platform, and safe from any thread).
std::string utc_time(long long seconds) {
  const long long days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const long long in_day = seconds - days * 86400;
  // Howard Hinnant's days-to-civil, on an era of 400 years.
  const long long shifted = days + 719468;
  const long long era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const long long day_of_era = shifted - era * 146097;
  const long long year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const long long day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const long long month_index = (5 * day_of_year + 2) / 153;
  const long long day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const long long month = month_index < 10 ? month_index + 3 : month_index - 9;
  const long long year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  char text[96];  // room for any long long, which no clock reaches
  snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", year, month, day,
           in_day / 3600, in_day / 60 % 60, in_day % 60);
  return text;
}

// Claimed, enabled, and not refused when run.
bool usable_here(const feature_fact& fact) { return usable(fact) && fact.runs != 0; }

}  // namespace

std::string nfd_text(const explain_answer& answer, std::time_t now, long expiry_seconds) {
  std::string out = "# +expiry-time=" +
                    utc_time(static_cast<long long>(now) + static_cast<long long>(expiry_seconds)) +
                    "\n";
  const int highest = highest_supported_level(answer);
  out += "avx-report.x86-64-level=" + std::to_string(highest) + "\n";
  for (int level = 1; level <= 4; ++level) {
    out += std::string("avx-report.") + level_name(level) + "=" +
           (answer.levels[level].supported ? "true" : "false") + "\n";
  }
  for (const found_cause& found : answer.causes) {
    out += std::string("avx-report.cause.") + found.cause->id + "=true\n";
  }
  out += "avx-report.hypervisor=" +
         (answer.facts.hypervisor ? label_value(answer.facts.hypervisor_signature)
                                  : std::string("none")) +
         "\n";
  for (int feature = 0; feature < feature_count; ++feature) {
    out += "avx-report.usable." + feature_label(feature) + "=" +
           (usable_here(answer.facts.features[feature]) ? "true" : "false") + "\n";
  }
  return out;
}
