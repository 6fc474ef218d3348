/*
 * Notes each variable's state before first changing it, as a value or as absent, and the
 * destructor replays both lists.
 */
#include "env_guard.h"

#include <cstdlib>

#include "cpu/flag_overrides.h"
#include "test_environment.h"

void env_guard::remember(const char* name) {
  // A name already noted keeps its first state, so a second set() cannot replace the original with
  // the test's own value.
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
  // The value is copied, since changing the environment later may invalidate getenv's pointer.
  if (const char* value = getenv(name)) {
    saved_.emplace_back(name, value);
  } else {
    absent_.emplace_back(name);
  }
}

env_guard::env_guard() {
  for (const avx_report::flag_override& entry : avx_report::flag_overrides) {
    remember(entry.variable);
    unset_test_variable(entry.variable);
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
