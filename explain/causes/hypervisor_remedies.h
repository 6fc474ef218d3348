// What to change on the platform that runs the machine where its CPU model
// hides features, or where it holds CPUID below a leaf: each hypervisor's,
// manager's and cloud's own setting.
#pragma once

#include <string>

#include "explain/views/platform.h"

// Where the platform's CPU model hides features of a level (1 to 4; 0 for
// an extension of no level), named in names.
std::string hidden_features_fix(const platform& where, int level, const std::string& names);
// Where the highest basic CPUID leaf is held below 7.
std::string cpuid_limit_fix(const platform& where);
