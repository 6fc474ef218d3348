/*
 * Clears the listed override variables while a guard lives and restores the environment when it is
 * destroyed. The constructor and set both record a variable's state before changing it.
 */
#include "env_guard.h"

#include <cstdlib>

#include "test_environment.h"

const char* const override_variables[10] = {
    "LIBYUV_DISABLE_X86",   "LIBYUV_DISABLE_SSE2", "LIBYUV_DISABLE_SSSE3", "LIBYUV_DISABLE_SSE41",
    "LIBYUV_DISABLE_SSE42", "LIBYUV_DISABLE_AVX",  "LIBYUV_DISABLE_AVX2",  "LIBYUV_DISABLE_ERMS",
    "LIBYUV_DISABLE_FMA3",  "LIBYUV_DISABLE_ASM"};

// Only the first call for a name records it; a later one would take the test's own value for the
// original.
void env_guard::remember(const char* name) {
  for (const auto& entry : saved_) {
    if (entry.first == name) {
      return;
    }
  }
  for (const std::string& absent : absent_) {
    if (absent == name) {
      return;
    }
  }
  // A variable set to an empty string is still non-null here, so it is restored as empty, not
  // unset.
  if (const char* value = getenv(name)) {
    saved_.emplace_back(name, value);
  } else {
    absent_.emplace_back(name);
  }
}

env_guard::env_guard() {
  for (const char* name : override_variables) {
    remember(name);
    unset_test_variable(name);
  }
}

env_guard::~env_guard() {
  for (const auto& entry : saved_) {
    set_test_variable(entry.first.c_str(), entry.second.c_str());
  }
  for (const std::string& name : absent_) {
    unset_test_variable(name.c_str());
  }
}

bool env_guard::set(const char* name, const char* value) {
  remember(name);
  return set_test_variable(name, value);
}
