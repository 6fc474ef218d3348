// Values from outside pass through printable.h; long lists and the causes
// are wrapped at text_width.
#include "text_output.h"

#include <cstdio>
#include <functional>
#include <string>

#include "avx_report/cpu/haswell_and_custom_checks.h"
#include "cpu/baseline_build.h"
#include "explain/causes/causes.h"
#include "explain/judgement/march_names.h"
#include "explain/words/feature_names.h"
#include "explain/words/printable.h"
#include "output_stream.h"

using namespace avx_report;

namespace {

const char* yes_no(bool value) { return value ? "yes" : "no"; }
// Negative stands for "does not apply", as for a feature with no probe; it must stay apart from 0,
// which is a real no.
const char* tri_text(int value) { return value < 0 ? "-" : value != 0 ? "yes" : "no"; }

// A list as long as its input makes it (GLIBC_TUNABLES's items, the kernel
// command line's words, clearcpuid='s entries) is named in part: its first
// items, then how many more there are.
constexpr size_t list_shown = 8;

// Begins with a space so that it can follow a joined list directly. Up to 8 items give an empty
// string; 11 give " and 3 more".
std::string and_more(size_t count) {
  return count > list_shown ? " and " + std::to_string(count - list_shown) + " more" : "";
}

// The first list_shown of count items, joined by ", ", and how many more.
std::string joined_in_part(size_t count, const std::function<std::string(size_t)>& item) {
  std::string joined;
  for (size_t i = 0; i < count && i < list_shown; ++i) {
    joined += (i == 0 ? "" : ", ") + item(i);
  }
  return joined + and_more(count);
}

// Strips the trailing spaces that a padded prefix leaves when nothing follows it. A line of spaces
// alone becomes an empty line: npos is turned into length 0.
void print_lines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const size_t end = line.find_last_not_of(' ');
    fprintf(answer_stream(), "%s\n",
            line.substr(0, end == std::string::npos ? 0 : end + 1).c_str());
  }
}

// "  label            value", the value wrapped under itself.
void print_fact(const char* label, const std::string& value) {
  // Values start after 19 columns: "vendor" takes 8 with its indent and is padded by 11. A label
  // too wide for that, such as "kernel command line" (21 with its indent), gets two spaces
  // instead, and only its continuation lines return to the 19-column indent.
  std::string prefix = std::string("  ") + label;
  prefix.resize(prefix.size() < 19 ? 19 : prefix.size() + 2, ' ');
  print_lines(wrapped(value, prefix, std::string(19, ' '), text_width));
}

std::string names_of(const explain_answer& answer, const std::vector<int>& features) {
  std::string names;
  for (const int feature : features) {
    names += (names.empty() ? "" : ", ") + std::string(feature_name(feature));
    // The mask is mentioned only for a feature that is otherwise usable, where it is the mask that
    // keeps the loader from counting it. A feature the processor or the OS already rules out is
    // named plain, even if it is masked too.
    if (answer.loader.masked[feature] && usable(answer.facts.features[feature])) {
      names += " (masked)";
    }
  }
  return names;
}

// Rows made of plain numbers are printed directly, with the padding written into the format; text
// of uncertain length goes through print_fact, which wraps it. Many rows appear only where their
// fact exists, so a missing row means there was nothing to say.
void print_processor(const explain_answer& answer) {
  const explain_facts& facts = answer.facts;
  const os_facts& os = facts.os;
  fprintf(answer_stream(), "Processor\n");
  print_fact("vendor", printable(facts.vendor));
  print_fact("brand", facts.brand[0] != '\0' ? printable(facts.brand) : "(none)");
  fprintf(answer_stream(), "  family, model, stepping  %u, %u, %u\n",
          static_cast<unsigned>(facts.family), static_cast<unsigned>(facts.model),
          static_cast<unsigned>(facts.stepping));
  fprintf(answer_stream(), "  highest leaf     basic %u, extended 0x%x\n",
          static_cast<unsigned>(facts.highest_basic_leaf),
          static_cast<unsigned>(facts.highest_extended_leaf));
  if (facts.hypervisor) {
    print_fact("hypervisor", "yes, signature \"" + printable(facts.hypervisor_signature) +
                                 "\": " + answer.where.name);
  } else {
    fprintf(answer_stream(), "  hypervisor       none\n");
  }
  if (!os.dmi_sys_vendor.empty() || !os.dmi_product_name.empty()) {
    std::string machine =
        printable_in_part(os.dmi_sys_vendor, 40) + " " + printable_in_part(os.dmi_product_name, 40);
    if (!answer.where.cloud.empty()) {
      machine += " (" + answer.where.cloud + ")";
    }
    print_fact("machine", machine);
  }
  if (answer.where.wsl != wsl_version::none) {
    print_fact("WSL", answer.where.wsl == wsl_version::wsl1 ? "1" : "2");
  }
  if (facts.avx10_version != 0) {
    fprintf(answer_stream(), "  AVX10            version %u\n",
            static_cast<unsigned>(facts.avx10_version));
  }
  // XGETBV, which reads XCR0, faults unless the OS has set OSXSAVE, so one flag decides both
  // halves of this row.
  if (facts.xcr0_known) {
    fprintf(answer_stream(), "  OSXSAVE          yes, XCR0 = 0x%llx\n",
            static_cast<unsigned long long>(facts.xcr0));
  } else {
    fprintf(answer_stream(), "  OSXSAVE          no (XCR0 cannot be read)\n");
  }
  bool any_override = false;
  // A null value is a variable that is not set. One that is set but has no effect still gets its
  // row, so "none set" means that no variable in the list has a value.
  for (const override_fact& entry : facts.overrides) {
    if (entry.value != nullptr) {
      print_fact("override",
                 std::string(entry.variable) + "=" + printable_in_part(entry.value, 24) + " (" +
                     (entry.takes_effect ? "takes effect" : "no effect: begins with 0") + ")");
      any_override = true;
    }
  }
  if (!any_override) {
    fprintf(answer_stream(), "  override         none set\n");
  }
  // Linux grants the AMX tile data state to a process that asks for it, so this row speaks for
  // avx_explain's own process and not for other programs on the machine.
  if (os.amx_permission_asked && facts.features[feature_amx_tile].claimed) {
    print_fact("AMX tile data", os.amx_permission_granted ? "granted to avx_explain (arch_prctl)"
                                                          : "refused to avx_explain: " +
                                                                printable(os.amx_permission_error));
  }
  // Printed whenever the tunable is set, even if it masks nothing, so that a setting without
  // effect can be seen. The per-feature flags are first gathered into a list of indexes, the form
  // joined_names takes.
  if (answer.loader.hwcaps_set) {
    std::vector<int> masked;
    for (int feature = 0; feature < feature_count; ++feature) {
      if (answer.loader.masked[feature]) {
        masked.push_back(feature);
      }
    }
    std::string value = "glibc.cpu.hwcaps=" + printable_in_part(answer.loader.value, 40) + ": " +
                        (masked.empty() ? "masks nothing" : "masks " + joined_names(masked)) +
                        " for the loader" +
                        (answer.loader.no_vector_state ? " (-XSAVE, with no XSAVEC)" : "");
    const std::vector<std::string>& ignored = answer.loader.ignored;
    if (!ignored.empty()) {
      value += "; it ignores " + joined_in_part(ignored.size(), [&](size_t i) {
                 return printable_in_part(ignored[i], 20);
               });
    }
    print_fact("GLIBC_TUNABLES", value);
  }
  if (os.has_command_line) {
    if (!os.command_line_readable) {
      // The two spaces after the label are what print_fact gives this same label, so these fixed
      // rows line up with the rows of words below.
      fprintf(answer_stream(), "  kernel command line  unreadable\n");
    } else if (os.words.empty()) {
      fprintf(answer_stream(), "  kernel command line  nothing that changes these answers\n");
    }
    for (size_t i = 0; i < os.words.size() && i < list_shown; ++i) {
      print_fact("kernel command line", printable_in_part(os.words[i], 58));
    }
    if (os.words.size() > list_shown) {
      // With 11 words this row reads "and 3 more such words". The test above must stay: at 8 words
      // or fewer and_more returns an empty string, on which substr(1) throws.
      print_fact("kernel command line", and_more(os.words.size()).substr(1) + " such words");
    }
    const clearcpuid_use& use = answer.clearcpuid;
    if (use.present) {
      const std::string entries = joined_in_part(use.entries.size(), [&](size_t i) {
        const clearcpuid_entry& entry = use.entries[i];
        // An entry tied to a known feature is explained by that feature's name, another by its
        // place; where the place is empty too, the entry stands without brackets.
        const std::string meaning = entry.feature >= 0 ? feature_name(entry.feature) : entry.place;
        return printable_in_part(entry.text, 20) + (meaning.empty() ? "" : " (" + meaning + ")");
      });
      // Says which part of the option counts. Several instances give "the last", a cut one "only
      // the first N characters", and both together "the last, and of it only the first N
      // characters". With neither, the entries are printed without this introduction.
      std::string reads = use.instances > 1 ? "the last" : "";
      if (use.cut) {
        reads += std::string(reads.empty() ? "" : ", and of it ") + "only the first " +
                 std::to_string(clearcpuid_read_length) + " characters";
      }
      print_fact("clearcpuid", (reads.empty() ? "" : "the kernel reads " + reads + ": ") +
                                   (entries.empty() ? "nothing" : entries));
    }
    print_fact("gather data sampling",
               os.gds_state_known ? printable_in_part(os.gds_state, 58) : "(absent or unreadable)");
  }
  const cpuinfo_view& view = answer.cpuinfo;
  // For a foreign processor only its identity is shown, since differences in its flags would say
  // nothing about this one. States without a case of their own print no row.
  switch (view.seen) {
    case cpuinfo_view::state::foreign:
      print_fact("/proc/cpuinfo", "describes another processor (" +
                                      printable_in_part(os.cpuinfo.vendor, 16) + ", family " +
                                      std::to_string(os.cpuinfo.family) + ", model " +
                                      std::to_string(os.cpuinfo.model) + "): an emulator's host");
      break;
    case cpuinfo_view::state::agrees:
      print_fact("/proc/cpuinfo", "agrees with CPUID and XCR0");
      break;
    case cpuinfo_view::state::differs: {
      std::string differs;
      // Both lists may hold only features that Linux has a flag for: feature_linux_name returns
      // null for others, and a null pointer must not be added to a string.
      for (const int feature : view.hidden) {
        differs += (differs.empty() ? "" : ", ") + std::string("no ") + feature_linux_name(feature);
      }
      for (const int feature : view.shown_unusable) {
        differs += (differs.empty() ? "" : ", ") + std::string(feature_linux_name(feature)) +
                   " (not usable)";
      }
      print_fact("/proc/cpuinfo", "differs: " + differs);
      break;
    }
    default:
      break;
  }
}

// The mask is a note beside the three columns and changes none of them: a row can read yes, yes,
// yes and still be masked for the loader.
void print_feature_row(const explain_answer& answer, int which) {
  const feature_fact& fact = answer.facts.features[which];
  fprintf(answer_stream(), "  %-18s %-8s %-11s %s%s\n", feature_name(which), yes_no(fact.claimed),
          tri_text(fact.enabled), tri_text(fact.runs),
          answer.loader.masked[which] ? "  masked for the loader" : "");
}

// The extensions of no level, a line of names for each way they stand.
void print_other_extensions(const explain_answer& answer) {
  // As long as usable() means claimed with enabled not 0, a feature matches exactly one group,
  // because runs is 1, 0 or -1. A new group has to keep the conditions apart, or a name is printed
  // twice. The lambdas capture nothing, which is what lets them convert to plain function
  // pointers.
  const struct {
    const char* label;
    bool (*holds)(const feature_fact&);
  } groups[] = {
      {"usable, runs", [](const feature_fact& f) { return usable(f) && f.runs == 1; }},
      {"usable, no probe", [](const feature_fact& f) { return usable(f) && f.runs < 0; }},
      {"claimed, refused", [](const feature_fact& f) { return usable(f) && f.runs == 0; }},
      {"claimed, state off", [](const feature_fact& f) { return f.claimed && f.enabled == 0; }},
      {"runs, not claimed", [](const feature_fact& f) { return !f.claimed && f.runs == 1; }},
      {"not claimed", [](const feature_fact& f) { return !f.claimed && f.runs != 1; }},
  };
  fprintf(answer_stream(), "\n");
  fprintf(answer_stream(), "Other extensions (avx_explain --all gives each its columns)\n");
  for (const auto& group : groups) {
    std::vector<int> members;
    for (int which = 0; which < feature_count; ++which) {
      if (feature_level(which) == 0 && group.holds(answer.facts.features[which])) {
        members.push_back(which);
      }
    }
    if (!members.empty()) {
      std::string prefix = std::string("  ") + group.label + ":";
      // resize cuts as well as pads. The longest prefix, "  claimed, state off:", takes 21 of the
      // 23 columns; a label needing more than 23 would lose its end.
      prefix.resize(23, ' ');
      print_lines(wrapped(joined_names(members), prefix, std::string(23, ' '), text_width));
    }
  }
}

void print_features(const explain_answer& answer, bool all) {
  fprintf(answer_stream(), "\n");
  fprintf(answer_stream(), "Features           claimed  OS enables  runs\n");
  for (int which = 0; which < feature_count; ++which) {
    if (all || feature_level(which) != 0) {
      print_feature_row(answer, which);
    }
  }
  // With all, these extensions already have rows of their own, and the grouped lines would only
  // repeat them.
  if (!all) {
    print_other_extensions(answer);
  }
}

void print_levels(const explain_answer& answer) {
  fprintf(answer_stream(), "\n");
  fprintf(answer_stream(), "Levels       supported  runs  missing\n");
  for (int level = 1; level <= 4; ++level) {
    const level_answer& judged = answer.levels[level];
    std::vector<int> own;
    int lower = 0;
    // Separates the level's own missing features from those of lower levels, and keeps only the
    // highest lower level that lacks something. If v3 misses one feature of v1, one of v2 and one
    // of its own, its row refers to v2 and then names its own; v2's row leads on to v1 in the same
    // way.
    for (const int feature : judged.missing) {
      if (feature_level(feature) == level) {
        own.push_back(feature);
      } else {
        lower = feature_level(feature) > lower ? feature_level(feature) : lower;
      }
    }
    std::string missing = names_of(answer, own);
    if (lower != 0) {
      std::string below = std::string("as ") + level_name(lower);
      if (!own.empty()) {
        below += ", and ";
        below += missing;
      }
      missing = below;
    }
    char prefix[64];
    // The widths add up to 30 (2 + 10 + 1 + 10 + 1 + 5 + 1), the indent given to wrapped lines
    // below, so the two must change together.
    snprintf(prefix, sizeof prefix, "  %-10s %-10s %-5s ", level_name(level),
             yes_no(judged.supported), yes_no(judged.runs));
    print_lines(wrapped(missing, prefix, std::string(30, ' '), text_width));
  }
  fprintf(answer_stream(),
          "  (supported: claimed and enabled, as the loader judges; runs: every probe)\n");
}

void print_report_answers(const explain_answer& answer) {
  const report_answers& report = answer.facts.report;
  fprintf(answer_stream(), "\n");
  fprintf(answer_stream(), "The report's answers\n");
  if (report.haswell == 1) {
    fprintf(answer_stream(), "  Haswell check    yes\n");
  } else {
    fprintf(answer_stream(), "  Haswell check    no, at its stage %s\n",
            haswell_stage_name(report.haswell_stage));
  }
  // These answers are integers, and only 1 counts as yes; the custom checks on the next row are
  // printed as the numbers they are.
  fprintf(answer_stream(), "  flag set         AVX %s, AVX2 %s\n", yes_no(report.avx == 1),
          yes_no(report.avx2 == 1));
  fprintf(answer_stream(), "  custom checks    AVX %d, AVX2 %d\n", report.custom_avx,
          report.custom_avx2);
  // Only report.u is tested: where it is negative, neither number is printed and the trial's text
  // stands alone.
  if (report.u >= 0) {
    fprintf(answer_stream(), "  trial            %s, U = %d, V = %d\n", report.trial, report.u,
            report.v);
  } else {
    fprintf(answer_stream(), "  trial            %s\n", report.trial);
  }
}

void print_causes(const explain_answer& answer) {
  fprintf(answer_stream(), "\n");
  fprintf(answer_stream(), "Why, and what to do\n");
  // Causes keep the order they have in the answer. The id in brackets is the one print_list shows
  // beside its summary, so a reader can look it up there.
  for (const found_cause& found : answer.causes) {
    print_lines(
        wrapped(found.why, std::string("  [") + found.cause->id + "] ", "    ", text_width));
    print_lines(wrapped(found.next, "    next: ", "      ", text_width));
  }
}

}  // namespace

// Each section after the processor's prints its own blank line first, so none is needed between
// these calls.
void print_text(const explain_answer& answer, bool all) {
  fprintf(answer_stream(),
          "avx_explain: why this machine does or does not run AVX and AVX2 code\n");
  fprintf(answer_stream(), "\n");
  print_processor(answer);
  print_features(answer, all);
  print_levels(answer);
  print_report_answers(answer);
  print_causes(answer);
}

// Takes no answer: all of it comes from the name and cause tables, so it describes what can be
// asked for, not what this machine has.
void print_list() {
  fprintf(answer_stream(),
          "Features, and the names --require takes for each (any case; -, _ and . alike)\n");
  fprintf(answer_stream(), "  %-11s %-5s %-9s %-8s %-14s %s\n", "name", "level", "Linux", "GCC",
          "glibc", "CPUID");
  for (int feature = 0; feature < feature_count; ++feature) {
    // where.reg indexes the registers array below, so it must be 0 to 3 in the order EAX, EBX,
    // ECX, EDX.
    cpuid_bit where{};
    feature_cpuid_bit(feature, where);
    static const char* const registers[] = {"EAX", "EBX", "ECX", "EDX"};
    char place[40];
    // Subleaf 0 is left unsaid: AVX2, at leaf 7, subleaf 0, EBX bit 5, reads "0x7 EBX 5". The
    // suffix is fixed text and fits subleaf 1 alone.
    snprintf(place, sizeof place, "0x%x%s %s %d", static_cast<unsigned>(where.leaf),
             where.subleaf != 0 ? ".1" : "", registers[where.reg], where.bit);
    const char* linux_name = feature_linux_name(feature);
    const char* gcc = feature_gcc_name(feature);
    const char* glibc = feature_glibc_name(feature);
    const int level = feature_level(feature);
    // A null spelling prints as "-", since %s must not be given a null pointer. The string made by
    // std::to_string lives until the whole call ends, so its c_str() is still valid when fprintf
    // reads it.
    fprintf(answer_stream(), "  %-11s %-5s %-9s %-8s %-14s %s\n", feature_name(feature),
            level != 0 ? std::to_string(level).c_str() : "-", linux_name ? linux_name : "-",
            gcc ? gcc : "-", glibc ? glibc : "-", place);
  }
  fprintf(answer_stream(),
          "  also: abm (LZCNT, as Linux means it), sse4 (SSE4.1 and SSE4.2), fma3 (FMA)\n");
  fprintf(answer_stream(), "\n");
  fprintf(answer_stream(), "Levels: x86-64-v1 to x86-64-v4, also spelt x86_64_v2 or v2\n");
  fprintf(answer_stream(), "\n");
  std::string marches;
  for (const std::string& name : march_names()) {
    marches += (marches.empty() ? "" : " ") + name;
  }
  print_lines(wrapped(marches, "The -march names GCC knows (each with the features GCC enables): ",
                      "  ", text_width));
  fprintf(answer_stream(), "\n");
  fprintf(answer_stream(), "Causes\n");
  for (const cause_entry& entry : cause_table()) {
    // Pads the id to 22 characters, so that summaries start after 24 columns with the indent: an
    // id of 10 gets 12 spaces. The comparison comes before the subtraction because sizes are
    // unsigned, and an id longer than 22 would wrap round to a huge count; such an id gets one
    // space.
    print_lines(wrapped(
        entry.summary,
        "  " + std::string(entry.id) +
            std::string(22 > std::string(entry.id).size() ? 22 - std::string(entry.id).size() : 1,
                        ' '),
        std::string(24, ' '), text_width));
  }
}
