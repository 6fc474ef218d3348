// Built with nlohmann::json, keys in the order they are set; without
// exceptions, so invalid UTF-8 in a value is replaced when dumped, never
// thrown over.
#include "json_output.h"

#include <cstdio>
#include <cstring>

#include "avx_report/cpu/haswell_and_custom_checks.h"
#include "cpu/baseline_build.h"
#include "explain/causes/causes.h"
#include "json.h"
#include "output_stream.h"

using namespace avx_report;
using json = nlohmann::ordered_json;

namespace {

// A list as long as its input makes it (GLIBC_TUNABLES's items, the kernel
// command line's words) keeps its first items, beside a count of them all.
constexpr size_t list_kept = 64;

// Cuts without a mark in the list itself: 70 items give 64, and the caller writes 70 under a key
// of its own.
json first_of(const std::vector<std::string>& items) {
  json list = json::array();
  for (size_t i = 0; i < items.size() && i < list_kept; ++i) {
    list.push_back(items[i]);
  }
  return list;
}
// A negative value means not known and becomes null, so a reader can tell it from a plain false;
// zero is false and other values are true.
json tri(int value) { return value < 0 ? json(nullptr) : json(value != 0); }

json names(const std::vector<int>& features) {
  json list = json::array();
  for (const int feature : features) {
    list.push_back(feature_name(feature));
  }
  return list;
}

// The nested braces become a JSON object because each element is a pair that begins with a string;
// nlohmann::json would make an array of the whole if one element broke that pattern. The AVX10
// version is null for 0, which stands for no version.
json processor_part(const explain_facts& facts) {
  return {{"vendor", facts.vendor},
          {"brand", facts.brand},
          {"family", facts.family},
          {"model", facts.model},
          {"stepping", facts.stepping},
          {"highest_basic_leaf", facts.highest_basic_leaf},
          {"highest_extended_leaf", facts.highest_extended_leaf},
          {"avx10_version", facts.avx10_version != 0 ? json(facts.avx10_version) : json(nullptr)}};
}

// WSL is null outside it, else the number 1 or 2. The texts are null when empty, so a reader has
// one test for what could not be found.
json machine_part(const explain_answer& answer) {
  const os_facts& os = answer.facts.os;
  const wsl_version wsl = answer.where.wsl;
  return {
      {"sys_vendor", text_or_null(os.dmi_sys_vendor)},
      {"product_name", text_or_null(os.dmi_product_name)},
      {"cloud", text_or_null(answer.where.cloud)},
      {"instance_type", text_or_null(answer.where.instance)},
      {"wsl", wsl == wsl_version::none ? json(nullptr) : json(wsl == wsl_version::wsl1 ? 1 : 2)}};
}

// Tells what the dynamic loader was told to leave out, apart from what the processor has.
json loader_part(const explain_answer& answer) {
  const os_facts& os = answer.facts.os;
  json masked = json::array();
  for (int feature = 0; feature < feature_count; ++feature) {
    if (answer.loader.masked[feature]) {
      masked.push_back(feature_name(feature));
    }
  }
  // A variable that is set but empty is written as an empty string, and null means it is not set.
  // That is why the two set flags are tested here and text_or_null is not used.
  return {{"glibc_tunables", os.glibc_tunables_set ? json(os.glibc_tunables) : json(nullptr)},
          {"hwcaps", answer.loader.hwcaps_set ? json(answer.loader.value) : json(nullptr)},
          {"masked", masked},
          {"no_vector_state", answer.loader.no_vector_state},
          {"ignored", first_of(answer.loader.ignored)},
          {"ignored_count", answer.loader.ignored.size()}};
}

// Adds keys one by one after the first six, and ordered_json keeps them in that order, so moving a
// statement moves its key in the output.
json os_part(const explain_answer& answer) {
  const os_facts& os = answer.facts.os;
  // Readability has three answers: true, false, and null on a system that has no kernel command
  // line at all.
  json part = {{"system", os.system},
               {"command_line_readable",
                os.has_command_line ? json(os.command_line_readable) : json(nullptr)},
               {"command_line_words", first_of(os.words)},
               {"command_line_word_count", os.words.size()},
               {"gather_data_sampling", os.gds_state_known ? json(os.gds_state) : json(nullptr)},
               {"tsx_async_abort", os.tsx_state_known ? json(os.tsx_state) : json(nullptr)}};
  const clearcpuid_use& use = answer.clearcpuid;
  // Entries the kernel word names but no feature matches carry a negative number and get a null
  // feature beside their text. Zero is a valid feature number, hence the test for not negative.
  if (use.present) {
    json entries = json::array();
    for (const clearcpuid_entry& entry : use.entries) {
      entries.push_back(
          {{"entry", entry.text},
           {"feature", entry.feature >= 0 ? json(feature_name(entry.feature)) : json(nullptr)},
           {"place", text_or_null(entry.place)}});
    }
    part["clearcpuid"] = {
        {"word", use.word}, {"instances", use.instances}, {"entries", entries}, {"cut", use.cut}};
  } else {
    // The key is written even when the word is absent, so its place in the object does not depend
    // on the machine.
    part["clearcpuid"] = nullptr;
  }
  const cpuinfo_view& view = answer.cpuinfo;
  // Any state besides the three tested is reported as not read.
  const char* state = view.seen == cpuinfo_view::state::agrees    ? "agrees"
                      : view.seen == cpuinfo_view::state::differs ? "differs"
                      : view.seen == cpuinfo_view::state::foreign ? "another processor"
                                                                  : "not read";
  // Null means the permission was not asked for, which differs from an object whose granted is
  // false: there the request was made, and error may say why it failed.
  part["amx_permission"] = os.amx_permission_asked
                               ? json{{"granted", os.amx_permission_granted},
                                      {"error", text_or_null(os.amx_permission_error)}}
                               : json(nullptr);
  part["proc_cpuinfo"] = {{"state", state},
                          {"hidden", names(view.hidden)},
                          {"shown_unusable", names(view.shown_unusable)}};
  return part;
}

// One object per feature, keyed by its name, so two features sharing a name would overwrite each
// other. Claimed, enabled and runs stay separate because a feature can be claimed and still be
// unusable. A level of 0 means the feature belongs to none and is written as null.
json features_part(const explain_answer& answer) {
  json features = json::object();
  for (int which = 0; which < feature_count; ++which) {
    const feature_fact& fact = answer.facts.features[which];
    const char* linux_name = feature_linux_name(which);
    const int level = feature_level(which);
    features[feature_name(which)] = {
        {"claimed", fact.claimed},
        {"enabled", tri(fact.enabled)},
        {"runs", tri(fact.runs)},
        {"level", level != 0 ? json(level) : json(nullptr)},
        {"linux", linux_name != nullptr ? json(linux_name) : json(nullptr)},
        {"masked_for_loader", answer.loader.masked[which]}};
  }
  return features;
}

json levels_part(const explain_answer& answer) {
  json levels = json::object();
  // Levels are indexed by their own number, so the array needs an entry 4 and its entry 0 is
  // passed over here.
  for (int level = 1; level <= 4; ++level) {
    const level_answer& judged = answer.levels[level];
    levels[level_name(level)] = {
        {"supported", judged.supported}, {"missing", names(judged.missing)}, {"runs", judged.runs}};
  }
  return levels;
}

// The tests for 1 make every other value false, negative ones too, unlike tri, which would give
// null for those.
json report_part(const explain_facts& facts) {
  const report_answers& report = facts.report;
  const char* stage = haswell_stage_name(report.haswell_stage);
  // Made a std::string so that the text is compared and not a pointer. The results u and v are
  // written only for a trial that completed; otherwise they are null, since their values would
  // mean nothing.
  const bool complete = std::string(report.trial) == "complete";
  return {{"haswell", report.haswell == 1},
          {"haswell_stage", stage != nullptr ? json(stage) : json(nullptr)},
          {"avx", report.avx == 1},
          {"avx2", report.avx2 == 1},
          {"max_leaf", static_cast<int>(facts.highest_basic_leaf)},
          {"custom_avx", report.custom_avx},
          {"custom_avx2", report.custom_avx2},
          {"trial", report.trial},
          {"u", complete ? json(report.u) : json(nullptr)},
          {"v", complete ? json(report.v) : json(nullptr)}};
}

// Sorts the features asked for into those required and those merely informative, and collects the
// ones in the way with the reason for each. The missing list depends on stands_in_the_way alone,
// and met is true exactly when that list is empty, so the two cannot disagree.
json need_part(const explain_answer& answer) {
  const need& asked = answer.asked;
  json wanted = json::array();
  json informative = json::array();
  json missing = json::array();
  for (int feature = 0; feature < feature_count; ++feature) {
    if (asked.wanted[feature]) {
      (asked.informative[feature] ? informative : wanted).push_back(feature_name(feature));
    }
    if (stands_in_the_way(answer, feature)) {
      const char* flag = feature_linux_name(feature);
      missing.push_back({{"feature", feature_name(feature)},
                         {"linux", flag != nullptr ? json(flag) : json(nullptr)},
                         {"why", why_missing(answer, feature)}});
    }
  }
  // Both are null when no requirement was given, though the features listed may then still be
  // those of the default need.
  return {{"require", asked.required ? json(asked.text) : json(nullptr)},
          {"level", asked.level != 0 ? json(level_name(asked.level)) : json(nullptr)},
          {"features", wanted},
          {"not_required", informative},
          {"notes", asked.notes},
          {"met", missing.empty()},
          {"missing", missing}};
}

// Needs answer.binary to be set, which answer_json checks first. Joins what the file's code uses
// with what this machine offers.
json binary_part(const explain_answer& answer) {
  const binary_report& binary = *answer.binary;
  json extensions = json::object();
  json missing = json::array();
  for (int feature = 0; feature < feature_count; ++feature) {
    const feature_use& use = binary.uses[feature];
    // Features without a single instruction are left out, and skipping them here also keeps them
    // out of missing_here: a feature this machine lacks matters to the file only when its code
    // uses it.
    if (use.instructions == 0) {
      continue;
    }
    extensions[feature_name(feature)] = {{"instructions", use.instructions},
                                         {"function_count", use.function_count},
                                         {"functions", use.functions}};
    const feature_fact& fact = answer.facts.features[feature];
    if (missing_here(fact)) {
      missing.push_back(feature_name(feature));
    }
  }
  json others = json::object();
  for (const auto& other : binary.other_extensions) {
    others[other.first] = other.second;
  }
  return {
      {"path", binary.path},
      {"class", binary.is_64_bit ? "ELF64" : "ELF32"},
      {"isa_needed", binary.isa_needed != 0 ? json(level_name(binary.isa_needed)) : json(nullptr)},
      {"stripped", binary.stripped},
      {"instructions", binary.instructions},
      {"code_bytes", binary.code_bytes},
      {"undecodable_bytes", binary.undecodable_bytes},
      {"extensions", extensions},
      {"other_extensions", others},
      {"privileged_instructions", binary.privileged_instructions},
      {"missing_here", missing}};
}

// Needs answer.run to be set, as answer_json checks. The instruction stays null unless a SIGILL
// was seen, and missing is filled from the faulting instruction or, failing that, from the
// loader's refusal, never from both.
json run_part(const explain_answer& answer) {
  const run_report& run = *answer.run;
  json instruction = nullptr;
  json missing = json::array();
  if (run.sigill_seen) {
    const faulting_instruction& fault = run.instruction;
    json extensions = json::array();
    for (const int feature : fault.features) {
      extensions.push_back(feature_name(feature));
      const feature_fact& fact = answer.facts.features[feature];
      // Just the features unusable on this machine go into missing, while extensions lists all the
      // instruction needs. An instruction needing two features, one of them usable, shows two
      // extensions and one missing.
      if (missing_here(fact)) {
        missing.push_back(feature_name(feature));
      }
    }
    if (!fault.other_extension.empty()) {
      extensions.push_back(fault.other_extension);
    }
    // An offset means something only within a file, so it is null when the file is unknown; a
    // thread number of 0 is likewise null.
    instruction = {{"address", fault.address},
                   {"bytes", fault.bytes},
                   {"mnemonic", text_or_null(fault.mnemonic)},
                   {"kind", fault.kind},
                   {"extensions", extensions},
                   {"file", text_or_null(fault.file)},
                   {"offset", fault.file.empty() ? json(nullptr) : json(fault.offset)},
                   {"function", text_or_null(fault.function)},
                   {"line", text_or_null(fault.line)},
                   {"thread", run.thread_id != 0 ? json(run.thread_id) : json(nullptr)}};
  } else if (run.loader_refused) {
    for (const int feature : run.missing) {
      missing.push_back(feature_name(feature));
    }
  }
  json unprivileged = json::array();
  for (const unprivileged_program& each : run.unprivileged) {
    unprivileged.push_back({{"path", each.path},
                            {"privilege", each.privilege},
                            {"ran_as", each.ran_as},
                            {"times", each.times}});
  }
  // The status is null for a program that never started, so that a leftover 0 is not read as
  // success.
  return {{"command", run.command},
          {"started", run.started},
          {"start_error", text_or_null(run.start_error)},
          {"status", run.started ? json(run.status) : json(nullptr)},
          {"signal", text_or_null(run.signal_name)},
          {"sigill_sent", run.sigill_sent},
          {"instruction", instruction},
          {"loader_refused", run.loader_refused},
          {"refused_files", run.refused_files},
          {"isa_needed", run.isa_needed != 0 ? json(level_name(run.isa_needed)) : json(nullptr)},
          {"missing", missing},
          {"unprivileged", unprivileged}};
}

}  // namespace

// Builds the whole document as one string. The order of the statements fixes the order of the
// keys, and the parts for a binary and a run are left out entirely, not set to null, when the
// answer has none.
std::string answer_json(const explain_answer& answer) {
  const explain_facts& facts = answer.facts;
  json document = {{"program", "avx_explain"}, {"program_is_64_bit", facts.program_is_64_bit}};
  document["processor"] = processor_part(facts);
  // Without a hypervisor the three details are null, whatever the answer holds for them.
  document["hypervisor"] = {
      {"present", facts.hypervisor},
      {"signature", facts.hypervisor ? json(facts.hypervisor_signature) : json(nullptr)},
      {"name", facts.hypervisor ? json(answer.where.name) : json(nullptr)},
      {"evidence", facts.hypervisor ? json(answer.where.evidence) : json(nullptr)}};
  document["machine"] = machine_part(answer);
  document["osxsave"] = facts.xcr0_known;
  // Null tells a register that could not be read from one whose value is 0.
  document["xcr0"] = facts.xcr0_known ? json(facts.xcr0) : json(nullptr);
  json overrides = json::array();
  for (const override_fact& entry : facts.overrides) {
    // A null value marks a variable that is not set; only those that are set are listed, with
    // whether they take effect.
    if (entry.value != nullptr) {
      overrides.push_back({{"variable", entry.variable},
                           {"value", entry.value},
                           {"takes_effect", entry.takes_effect}});
    }
  }
  document["overrides"] = overrides;
  document["loader"] = loader_part(answer);
  document["os"] = os_part(answer);
  document["features"] = features_part(answer);
  document["levels"] = levels_part(answer);
  document["report"] = report_part(facts);
  document["need"] = need_part(answer);
  if (answer.binary != nullptr) {
    document["binary"] = binary_part(answer);
  }
  if (answer.run != nullptr) {
    document["run"] = run_part(answer);
  }
  json ids = json::array();
  json explanations = json::array();
  // The ids and the explanations are filled in the same pass, so entry n of one belongs to entry n
  // of the other. A reader that needs only the ids can skip the prose. Each found cause must point
  // at its cause, as the pointer is followed unchecked.
  for (const found_cause& found : answer.causes) {
    ids.push_back(found.cause->id);
    explanations.push_back({{"id", found.cause->id}, {"why", found.why}, {"next", found.next}});
  }
  document["causes"] = ids;
  document["explanations"] = explanations;
  return document.dump(2, ' ', false, json::error_handler_t::replace);
}

// Writes the document line by line. Newlines inside values are escaped by dump, so the splits fall
// between lines of the layout and never inside a string; a zero byte is escaped too, so it cannot
// cut a line short.
void print_json(const explain_answer& answer) {
  const std::string text = answer_json(answer);
  size_t start = 0;
  // For "{\n}" the first pass finds the newline at 1, prints "{" and moves start to 2; the second
  // finds none, prints "}" and stops. The last line thus gets the newline that dump does not
  // write.
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    const std::string line =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    fprintf(answer_stream(), "%s\n", line.c_str());
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }
}
