// Gauges only: every value is a fact of this moment, rewritten whole on
// each run. The flag label takes Linux's spelling, as node_exporter's
// node_cpu_flag_info does, so that the two join on it.
#include <cctype>
#include <string>

#include "cpu/baseline_build.h"
#include "explain/causes/causes.h"
#include "explain/words/printable.h"
#include "machine_formats.h"

using namespace avx_report;

namespace {

// A label value as the exposition format escapes it, valid UTF-8.
std::string label_value(const std::string& value) {
  std::string escaped;
  for (const char c : valid_utf8(value)) {
    if (c == '\\' || c == '"') {
      escaped += '\\';
      escaped += c;
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// Linux's flag where it has one; else the table's name in lower case, with
// '_' for what a flag never holds ("avx_vnni_int8").
std::string flag_of(int feature) {
  const char* linux_name = feature_linux_name(feature);
  if (linux_name != nullptr) {
    return linux_name;
  }
  std::string flag;
  for (const char c : std::string(feature_name(feature))) {
    flag += std::isalnum(static_cast<unsigned char>(c)) != 0
                ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                : '_';
  }
  return flag;
}

void gauge(std::string& out, const char* name, const char* help) {
  out += std::string("# HELP ") + name + " " + help + "\n";
  out += std::string("# TYPE ") + name + " gauge\n";
}

void sample(std::string& out, const char* name, const char* label, const std::string& value,
            bool yes) {
  out += std::string(name) + "{" + label + "=\"" + label_value(value) + "\"} " + (yes ? "1" : "0") +
         "\n";
}

// A fact that is 1, 0 or -1 for "not for this feature", which has no sample.
void feature_gauge(std::string& out, const explain_answer& answer, const char* name,
                   const char* help, int feature_fact::*fact) {
  gauge(out, name, help);
  for (int feature = 0; feature < feature_count; ++feature) {
    const int value = answer.facts.features[feature].*fact;
    if (value >= 0) {
      sample(out, name, "flag", flag_of(feature), value == 1);
    }
  }
}

}  // namespace

std::string prometheus_text(const explain_answer& answer) {
  std::string out;
  gauge(out, "avx_report_x86_64_level",
        "The highest x86-64 level the dynamic loader accepts here (every feature claimed by "
        "CPUID, enabled by the OS and not masked by GLIBC_TUNABLES), 0 for none.");
  out += "avx_report_x86_64_level " + std::to_string(highest_supported_level(answer)) + "\n";
  gauge(out, "avx_report_level_supported",
        "1 when the dynamic loader accepts programs built for the level here.");
  for (int level = 1; level <= 4; ++level) {
    sample(out, "avx_report_level_supported", "level", level_name(level),
           answer.levels[level].supported);
  }
  gauge(out, "avx_report_level_runs",
        "1 when one instruction of every feature of the level, and of those below it, ran here.");
  for (int level = 1; level <= 4; ++level) {
    sample(out, "avx_report_level_runs", "level", level_name(level), answer.levels[level].runs);
  }
  gauge(out, "avx_report_feature_claimed", "1 when CPUID claims the feature.");
  for (int feature = 0; feature < feature_count; ++feature) {
    sample(out, "avx_report_feature_claimed", "flag", flag_of(feature),
           answer.facts.features[feature].claimed);
  }
  feature_gauge(out, answer, "avx_report_feature_enabled",
                "1 when the OS enables the register state the feature needs (only features "
                "that need one).",
                &feature_fact::enabled);
  feature_gauge(out, answer, "avx_report_feature_runs",
                "1 when one instruction of the feature ran here, 0 when it was refused (only "
                "features with such a test).",
                &feature_fact::runs);
  gauge(out, "avx_report_cause_info",
        "1 for each cause avx_explain names (avx_explain --list says what each means).");
  for (const found_cause& found : answer.causes) {
    sample(out, "avx_report_cause_info", "cause", found.cause->id, true);
  }
  if (answer.facts.hypervisor) {
    gauge(out, "avx_report_hypervisor_info", "1, with the hypervisor's CPUID signature.");
    sample(out, "avx_report_hypervisor_info", "signature", answer.facts.hypervisor_signature, true);
  }
  return out;
}
