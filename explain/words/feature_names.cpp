/*
 * Turns feature numbers into names for sentences, keeping the order given; an empty list gives an
 * empty string.
 */
#include "feature_names.h"

#include "avx_report/cpu/x86_features.h"
#include "cpu/baseline_build.h"

using namespace avx_report;

std::string joined_names(const std::vector<int>& features) {
  std::string joined;
  for (const int feature : features) {
    joined += (joined.empty() ? "" : ", ") + std::string(feature_name(feature));
  }
  return joined;
}

std::string listed_names(const std::vector<int>& features) {
  std::string listed;
  for (size_t i = 0; i < features.size(); ++i) {
    if (i > 0) {
      // Only the last name gets " and ", without a comma: three names read "A, B and C", two "A
      // and B".
      listed += i + 1 == features.size() ? " and " : ", ";
    }
    listed += feature_name(features[i]);
  }
  return listed;
}

std::string name_and_flag(int feature) {
  const char* flag = feature_linux_name(feature);
  return std::string(feature_name(feature)) +
         (flag != nullptr ? std::string(" (") + flag + ")" : "");
}
