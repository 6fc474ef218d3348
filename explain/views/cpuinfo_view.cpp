// Flag by flag, for the features whose flag the table names.
#include "cpuinfo_view.h"

#include <algorithm>

#include "cpu/baseline_build.h"

using namespace avx_report;

cpuinfo_view compare_cpuinfo(const explain_facts& facts, bool foreign_processor) {
  cpuinfo_view view;
  const cpuinfo_facts& cpuinfo = facts.os.cpuinfo;
  // Leaves the state at not_read. An empty flag list counts as unread too, or each usable feature
  // with a flag would be listed as hidden.
  if (!cpuinfo.readable || cpuinfo.flags.empty()) {
    return view;
  }
  if (foreign_processor) {
    view.seen = cpuinfo_view::state::foreign;
    return view;
  }
  for (int feature = 0; feature < feature_count; ++feature) {
    const char* flag = feature_linux_name(feature);
    // Without a flag name, absence from the list says nothing about the feature.
    if (flag == nullptr) {
      continue;
    }
    const bool shown =
        std::find(cpuinfo.flags.begin(), cpuinfo.flags.end(), flag) != cpuinfo.flags.end();
    // Only disagreements are kept: usable but not shown goes to hidden, shown but not usable to
    // shown_unusable.
    const bool can_use = usable(facts.features[feature]);
    if (can_use && !shown) {
      view.hidden.push_back(feature);
    } else if (!can_use && shown) {
      view.shown_unusable.push_back(feature);
    }
  }
  view.seen = view.hidden.empty() && view.shown_unusable.empty() ? cpuinfo_view::state::agrees
                                                                 : cpuinfo_view::state::differs;
  return view;
}
