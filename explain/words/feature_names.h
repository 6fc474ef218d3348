// The table's features as lists of names in sentences: "F16C, POPCNT",
// "F16C and POPCNT", and a feature with Linux's flag name beside its own.
#pragma once

#include <string>
#include <vector>

std::string joined_names(const std::vector<int>& features);
std::string listed_names(const std::vector<int>& features);
// This project's name and Linux's: "SSE4.2 (sse4_2)".
std::string name_and_flag(int feature);
