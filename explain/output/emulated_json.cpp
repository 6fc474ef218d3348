// --as's JSON: the target, and the run as --run's with the deaths beside
// it; run.instruction is the earliest death's.
#include "cpu/baseline_build.h"
#include "emulated_output.h"
#include "json.h"

using namespace avx_report;
using json = nlohmann::ordered_json;

namespace {

json names(const std::vector<int>& features) {
  json list = json::array();
  for (const int feature : features) {
    list.push_back(feature_name(feature));
  }
  return list;
}

// Describes one death, for the list of deaths and again for the run's own instruction. The
// extensions are the features' names, then the other extension, which is already a name and has no
// feature number.
json instruction_part(const process_death& death) {
  const faulting_instruction& fault = death.instruction;
  json extensions = names(fault.features);
  if (!fault.other_extension.empty()) {
    extensions.push_back(fault.other_extension);
  }
  // These two kinds have no faulting instruction to point at, so the address becomes null; a
  // number there would read as a real place in the program.
  const bool placed = fault.kind != "unknown" && fault.kind != "sent";
  return {{"address", placed ? json(fault.address) : json(nullptr)},
          {"bytes", text_or_null(fault.bytes)},
          {"mnemonic", text_or_null(fault.mnemonic)},
          {"kind", fault.kind},
          {"extensions", extensions},
          {"file", text_or_null(fault.file)},
          {"offset", fault.file.empty() ? json(nullptr) : json(fault.offset)},
          {"function", text_or_null(fault.function)},
          {"line", text_or_null(fault.line)},
          {"thread", nullptr},
          {"backtrace", death.backtrace}};
}

}  // namespace

// Gathers the target's features, the deaths and what was missing first, then lays out the document
// in one expression, whose order is the order of the keys.
std::string emulated_json(const emulated_answer& answer) {
  const run_report& run = answer.run;
  std::vector<int> features;
  for (int feature = 0; feature < feature_count; ++feature) {
    if (answer.as.features[feature]) {
      features.push_back(feature);
    }
  }
  json deaths = json::array();
  for (const process_death& death : run.deaths) {
    deaths.push_back({{"command", death.command},
                      {"pid", death.pid},
                      {"signal", death.signal_name},
                      {"instruction", instruction_part(death)}});
  }
  // Two sources, tried in turn. With a death, these are the features of the first one's
  // instruction that the target lacks, so the list stays empty for a SIGILL of another cause. With
  // no death but a refusal by the loader, they are the features of the level the files need that
  // the target lacks: a target lacking two of that level's features lists those two.
  std::vector<int> missing;
  if (!run.deaths.empty()) {
    for (const int feature : run.deaths.front().instruction.features) {
      if (!answer.as.features[feature]) {
        missing.push_back(feature);
      }
    }
  } else if (run.loader_refused) {
    for (int feature = 0; feature < feature_count; ++feature) {
      if (feature_in_level(feature, run.isa_needed) && !answer.as.features[feature]) {
        missing.push_back(feature);
      }
    }
  }
  json unprivileged = json::array();
  for (const unprivileged_program& each : run.unprivileged) {
    unprivileged.push_back({{"path", each.path},
                            {"privilege", each.privilege},
                            {"ran_as", each.ran_as},
                            {"times", each.times}});
  }
  // Values that would mislead when there is nothing to tell are null: the status of a command that
  // never started, the level of a target that meets none, the instruction of a run without deaths.
  const json document = {
      {"program", "avx_explain"},
      {"target",
       {{"name", answer.as.spelled},
        {"level", answer.level != 0 ? json(level_name(answer.level)) : json(nullptr)},
        {"features", names(features)},
        {"not_emulated", names(answer.not_emulated)}}},
      {"run",
       {{"command", run.command},
        {"started", run.started},
        {"start_error", text_or_null(run.start_error)},
        {"status", run.started ? json(run.status) : json(nullptr)},
        {"signal", text_or_null(run.signal_name)},
        {"sigill_sent", !run.deaths.empty() && run.deaths.front().instruction.kind == "sent"},
        {"instruction", run.deaths.empty() ? json(nullptr) : instruction_part(run.deaths.front())},
        {"loader_refused", run.loader_refused},
        {"refused_files", run.refused_files},
        {"isa_needed", run.isa_needed != 0 ? json(level_name(run.isa_needed)) : json(nullptr)},
        {"missing", names(missing)},
        {"unprivileged", unprivileged},
        {"tracers", run.tracers},
        {"deaths", deaths}}}};
  // The newline is added here because dump ends at the closing brace.
  return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
