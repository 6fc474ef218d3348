// Function names as people read them: C++'s mangled names demangled, and
// never more than a few thousand characters made of one, however it was
// crafted (a name can refer back to its own parts, doubling its length
// with every few bytes).
#pragma once

#include <string>

// The name demangled, or as it is where it is no mangled name or would
// come to more than longest_demangled_name characters.
std::string demangled(const std::string& name);

constexpr size_t longest_demangled_name = 4096;
