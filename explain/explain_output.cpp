// Text and JSON. The JSON keys and cause ids are the program's interface:
// documented in avx_explain(1) and kept stable.
#include "explain_output.h"

#include <cstdio>
#include <cstring>

#include "avx_report/cpu/cpu_id.h"
#include "cpu/baseline_build.h"

using namespace avx_report;

namespace {

// Prints the same facts and causes in two forms, print_text for people and print_json for
// programs. Both ask level_missing and level_runs about each level, so the two outputs agree. The
// JSON is put together by hand: json_string quotes and escapes text into a buffer of the caller's,
// lists are joined in local buffers, and commas are chosen by index or by a count taken
// beforehand. All of it goes straight to standard output, and no state is kept between calls.
const char* yes_no(bool value) { return value ? "yes" : "no"; }
const char* json_bool(bool value) { return value ? "true" : "false"; }
// Three-valued: negative means there is no answer, 0 no, anything else yes.
const char* tri_text(int value) { return value < 0 ? "-" : value != 0 ? "yes" : "no"; }
// The same three values for JSON, where a missing answer is null and so stays distinct from false.
const char* tri_json(int value) { return value < 0 ? "null" : value != 0 ? "true" : "false"; }

// A JSON string: quotes, backslashes and every byte outside printable
// ASCII escaped, so that any environment value or CPUID text stays valid.
void json_string(const char* text, char* out, size_t size) {
  // used is always the next free byte. Even an empty text needs 3 bytes in out: two quotes and the
  // terminating zero.
  size_t used = 0;
  out[used++] = '"';
  // One escape takes up to 6 bytes, and the closing quote and the zero must still fit, hence the
  // margin of 8. Text too long for out is cut between characters, never inside an escape, so the
  // string stays well formed.
  for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
       *at != '\0' && used + 8 < size; ++at) {
    if (*at == '"' || *at == '\\') {
      out[used++] = '\\';
      out[used++] = static_cast<char>(*at);
    } else if (*at < 0x20 || *at >= 0x7f) {
      used += static_cast<size_t>(snprintf(out + used, size - used, "\\u%04x", *at));
    } else {
      out[used++] = static_cast<char>(*at);
    }
  }
  out[used++] = '"';
  out[used] = '\0';
}

// json_string makes at most 6 characters of a byte; the factor of 8 leaves room for that and for
// the quotes.
constexpr size_t json_text_length = 8 * cause_text_length;

void print_levels_text(const explain_facts& facts) {
  printf("\n");
  printf("Levels     supported (claimed and enabled, as the loader judges)  runs (every probe)\n");
  for (int level = 1; level <= 4; ++level) {
    int missing[feature_count];
    const size_t count = level_missing(facts, level, missing, feature_count);
    // "yes" stays unless a feature is missing. The 8 bytes beyond names_length take the "no: " in
    // front of a full list.
    char names[names_length + 8] = "yes";
    if (count > 0) {
      char joined[names_length];
      join_feature_names(missing, count, joined, sizeof joined);
      snprintf(names, sizeof names, "no: %s", joined);
    }
    // The two columns are separate answers: a level can be claimed and enabled yet fail its
    // probes, so neither is derived from the other.
    printf("  %-9s %-55s %s\n", level_name(level), names, yes_no(level_runs(facts, level)));
  }
}

void print_report_text(const explain_facts& facts) {
  const report_answers& report = facts.report;
  printf("\n");
  printf("The report's answers\n");
  if (report.haswell == 1) {
    printf("  Haswell check    yes\n");
  } else {
    printf("  Haswell check    no, at its stage %s\n", haswell_stage_name(report.haswell_stage));
  }
  printf("  flag set         AVX %s, AVX2 %s\n", yes_no(report.avx == 1), yes_no(report.avx2 == 1));
  printf("  custom checks    AVX %d, AVX2 %d\n", report.custom_avx, report.custom_avx2);
  // gather_report leaves u at -1 unless the trial completes; a real sample is a byte, so 0 or
  // more.
  if (report.u >= 0) {
    printf("  trial            %s, U = %d, V = %d\n", report.trial, report.u, report.v);
  } else {
    printf("  trial            %s\n", report.trial);
  }
}

}  // namespace

void print_text(const explain_facts& facts, const cause_list& causes) {
  printf("avx_explain: why this machine does or does not run AVX and AVX2 code\n");
  printf("\n");
  printf("Processor\n");
  printf("  vendor           %s\n", facts.vendor);
  printf("  brand            %s\n", facts.brand[0] != '\0' ? facts.brand : "(none)");
  printf("  family, model, stepping  %u, %u, %u\n", static_cast<unsigned>(facts.family),
         static_cast<unsigned>(facts.model), static_cast<unsigned>(facts.stepping));
  printf("  highest leaf     basic %u, extended 0x%x\n",
         static_cast<unsigned>(facts.highest_basic_leaf),
         static_cast<unsigned>(facts.highest_extended_leaf));
  if (facts.hypervisor) {
    printf("  hypervisor       yes, signature \"%s\"\n", facts.hypervisor_signature);
  } else {
    printf("  hypervisor       none\n");
  }
  if (facts.xcr0_known) {
    printf("  OSXSAVE          yes, XCR0 = 0x%llx\n", static_cast<unsigned long long>(facts.xcr0));
  } else {
    printf("  OSXSAVE          no (XCR0 cannot be read)\n");
  }
  bool any_override = false;
  for (const override_fact& entry : facts.overrides) {
    // Null means the variable is not set. One set to an empty value is still listed.
    if (entry.value != nullptr) {
      printf("  override         %s=%s (%s)\n", entry.variable, entry.value,
             entry.takes_effect ? "takes effect" : "no effect: begins with 0");
      any_override = true;
    }
  }
  if (!any_override) {
    printf("  override         none set\n");
  }
  // Without a kernel command line this block is left out, gather data sampling included.
  if (facts.os.has_command_line) {
    if (!facts.os.command_line_readable) {
      printf("  kernel command line  unreadable\n");
    } else if (facts.os.word_count == 0) {
      printf("  kernel command line  nothing that changes these answers\n");
    }
    for (size_t i = 0; i < facts.os.word_count; ++i) {
      printf("  kernel command line  %s\n", facts.os.words[i]);
    }
    printf("  gather data sampling  %s\n",
           facts.os.gds_state_known ? facts.os.gds_state : "(absent or unreadable)");
  }

  printf("\n");
  printf("Features   claimed  OS enables  runs\n");
  // claimed is a plain yes or no, while the other two columns show "-" where there is no answer.
  for (int which = 0; which < feature_count; ++which) {
    const feature_fact& fact = facts.features[which];
    printf("  %-10s %-8s %-11s %s\n", feature_name(which), yes_no(fact.claimed),
           tri_text(fact.enabled), tri_text(fact.runs));
  }
  print_levels_text(facts);
  print_report_text(facts);

  printf("\n");
  printf("Why, and what to do\n");
  // Printed in the order of the list, each cause followed by its advice.
  for (size_t i = 0; i < causes.count; ++i) {
    printf("  [%s] %s\n", causes.causes[i].id, causes.causes[i].why);
    printf("    next: %s\n", causes.causes[i].next);
  }
}

void print_json(const explain_facts& facts, const cause_list& causes) {
  // Two buffers, because some lines print two escaped strings at once. Both are reused throughout,
  // so each must be printed before it is filled again.
  char text[json_text_length];
  char other[json_text_length];
  printf("{\n");
  printf("  \"program\": \"avx_explain\", \"program_is_64_bit\": %s,\n",
         json_bool(facts.program_is_64_bit));
  json_string(facts.vendor, text, sizeof text);
  json_string(facts.brand, other, sizeof other);
  printf(
      "  \"processor\": {\"vendor\": %s, \"brand\": %s, \"family\": %u, \"model\": %u, "
      "\"stepping\": %u, \"highest_basic_leaf\": %u, \"highest_extended_leaf\": %u},\n",
      text, other, static_cast<unsigned>(facts.family), static_cast<unsigned>(facts.model),
      static_cast<unsigned>(facts.stepping), static_cast<unsigned>(facts.highest_basic_leaf),
      static_cast<unsigned>(facts.highest_extended_leaf));
  json_string(facts.hypervisor_signature, text, sizeof text);
  // The signature is escaped in either case but printed only with a hypervisor; otherwise it is
  // null, not an empty string.
  printf("  \"hypervisor\": {\"present\": %s, \"signature\": %s},\n", json_bool(facts.hypervisor),
         facts.hypervisor ? text : "null");
  // XCR0 is written in decimal, as JSON has no hexadecimal numbers; the text form shows it in hex.
  if (facts.xcr0_known) {
    printf("  \"osxsave\": true, \"xcr0\": %llu,\n", static_cast<unsigned long long>(facts.xcr0));
  } else {
    printf("  \"osxsave\": false, \"xcr0\": null,\n");
  }
  printf("  \"overrides\": [\n");
  size_t printed = 0;
  size_t present = 0;
  for (const override_fact& entry : facts.overrides) {
    // Counted beforehand because unset variables are skipped and JSON allows no comma after the
    // last entry. If only the first and third of three are set, present is 2: the first prints a
    // comma (1 < 2), the third none (2 < 2 fails).
    present += entry.value != nullptr ? 1 : 0;
  }
  for (const override_fact& entry : facts.overrides) {
    if (entry.value == nullptr) {
      continue;
    }
    json_string(entry.value, text, sizeof text);
    printf("    {\"variable\": \"%s\", \"value\": %s, \"takes_effect\": %s}%s\n", entry.variable,
           text, json_bool(entry.takes_effect), ++printed < present ? "," : "");
  }
  printf("  ],\n");
  char words[json_text_length] = "";
  for (size_t i = 0; i < facts.os.word_count; ++i) {
    // Six characters for each byte at worst, two quotes and the terminating zero.
    char word[6 * os_fact_length + 3];
    json_string(facts.os.words[i], word, sizeof word);
    // Appends at the present end; the size passed on is what remains, so a list that outgrows the
    // buffer is cut rather than written past it.
    const size_t used = strlen(words);
    snprintf(words + used, sizeof words - used, "%s%s", i > 0 ? ", " : "", word);
  }
  json_string(facts.os.gds_state, text, sizeof text);
  printf(
      "  \"os\": {\"system\": \"%s\", \"command_line_readable\": %s, "
      "\"command_line_words\": [%s], \"gather_data_sampling\": %s},\n",
      facts.os.system,
      facts.os.has_command_line ? json_bool(facts.os.command_line_readable) : "null", words,
      facts.os.gds_state_known ? text : "null");
  printf("  \"features\": {\n");
  for (int which = 0; which < feature_count; ++which) {
    const feature_fact& fact = facts.features[which];
    printf("    \"%s\": {\"claimed\": %s, \"enabled\": %s, \"runs\": %s}%s\n", feature_name(which),
           json_bool(fact.claimed), tri_json(fact.enabled), tri_json(fact.runs),
           which + 1 < feature_count ? "," : "");
  }
  printf("  },\n");
  printf("  \"levels\": {\n");
  // "supported" is true exactly when the missing list is empty, so the two fields cannot
  // contradict each other.
  for (int level = 1; level <= 4; ++level) {
    int missing[feature_count];
    const size_t count = level_missing(facts, level, missing, feature_count);
    char names[json_text_length] = "";
    for (size_t i = 0; i < count; ++i) {
      const size_t used = strlen(names);
      snprintf(names + used, sizeof names - used, "%s\"%s\"", i > 0 ? ", " : "",
               feature_name(missing[i]));
    }
    printf("    \"%s\": {\"supported\": %s, \"missing\": [%s], \"runs\": %s}%s\n",
           level_name(level), json_bool(count == 0), names, json_bool(level_runs(facts, level)),
           level < 4 ? "," : "");
  }
  printf("  },\n");
  const report_answers& report = facts.report;
  // May be null. The quotes are therefore separate arguments below, printed only around a name, so
  // that a missing stage comes out as a bare null.
  const char* stage = haswell_stage_name(report.haswell_stage);
  // The trial's samples exist only when it completed.
  char samples[32] = "\"u\": null, \"v\": null";
  // Must match the word gather_report stores on success, letter for letter.
  if (strcmp(report.trial, "complete") == 0) {
    snprintf(samples, sizeof samples, "\"u\": %d, \"v\": %d", report.u, report.v);
  }
  printf(
      "  \"report\": {\"haswell\": %s, \"haswell_stage\": %s%s%s, \"avx\": %s, \"avx2\": %s, "
      "\"max_leaf\": %d, \"custom_avx\": %d, \"custom_avx2\": %d, \"trial\": \"%s\", %s},\n",
      json_bool(report.haswell == 1), stage != nullptr ? "\"" : "",
      stage != nullptr ? stage : "null", stage != nullptr ? "\"" : "", json_bool(report.avx == 1),
      json_bool(report.avx2 == 1), static_cast<int>(facts.highest_basic_leaf), report.custom_avx,
      report.custom_avx2, report.trial, samples);
  // The ids alone, for programs that need no prose; the explanations below repeat them in the same
  // order with the texts.
  char ids[json_text_length] = "";
  for (size_t i = 0; i < causes.count; ++i) {
    const size_t used = strlen(ids);
    snprintf(ids + used, sizeof ids - used, "%s\"%s\"", i > 0 ? ", " : "", causes.causes[i].id);
  }
  printf("  \"causes\": [%s],\n", ids);
  printf("  \"explanations\": [\n");
  for (size_t i = 0; i < causes.count; ++i) {
    json_string(causes.causes[i].why, text, sizeof text);
    json_string(causes.causes[i].next, other, sizeof other);
    printf("    {\"id\": \"%s\", \"why\": %s, \"next\": %s}%s\n", causes.causes[i].id, text, other,
           i + 1 < causes.count ? "," : "");
  }
  printf("  ]\n");
  printf("}\n");
}
