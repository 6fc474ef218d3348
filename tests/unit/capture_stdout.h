// Runs a piece of code with standard output sent to a temporary file and
// returns what it printed.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "avx_report/cpu/diagnostics.h"

std::string capture_stdout(const std::function<void()>& body);

// Sends the detection code's diagnostic lines to standard output for the
// life of this object, as the report does, and nowhere again after it.
class diagnostics_on_stdout {
 public:
  diagnostics_on_stdout() { avx_report::set_diagnostics_stream(stdout); }
  ~diagnostics_on_stdout() { avx_report::set_diagnostics_stream(nullptr); }
  diagnostics_on_stdout(const diagnostics_on_stdout&) = delete;
  diagnostics_on_stdout& operator=(const diagnostics_on_stdout&) = delete;
};
