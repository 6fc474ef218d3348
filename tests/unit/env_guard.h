// Clears the LIBYUV_DISABLE_* variables for one test and puts them, and any
// variable set through it, back as they were when the test ends.
#pragma once

#include <string>
#include <utility>
#include <vector>

class env_guard {
 public:
  env_guard();
  ~env_guard();
  env_guard(const env_guard&) = delete;
  env_guard& operator=(const env_guard&) = delete;

  // Sets a variable for this test; it too is put back at the end. False
  // when the platform cannot hold the value (see test_environment.h).
  bool set(const char* name, const char* value);

 private:
  void remember(const char* name);
  std::vector<std::pair<std::string, std::string>> saved_;
  std::vector<std::string> absent_;
};
