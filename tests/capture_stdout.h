// Runs a piece of code with standard output sent to a temporary file and
// returns what it printed.
#pragma once

#include <functional>
#include <string>

std::string capture_stdout(const std::function<void()>& body);
