// The -march names of GCC (explain/generated/march_table.inc, which
// scripts/make_march_table.sh writes from Debian's GCC), each meaning the
// features of the table that GCC enables for it; and the features whose
// absence fails no -march requirement, because compilers never emit them on
// their own (they come from intrinsics and inline assembly alone) or they
// run as NOPs where absent.
#pragma once

#include <string>
#include <vector>

#include "avx_report/cpu/x86_features.h"

// false for a name GCC does not know; any case.
bool march_features(const std::string& name, bool (&features)[avx_report::feature_count]);
bool fails_no_march_requirement(int feature);
// The processor the name stands for has long mode (x86-64); false for a
// 32-bit one and for a name GCC does not know.
bool march_has_long_mode(const std::string& name);
// Every name, in GCC's order.
std::vector<std::string> march_names();
