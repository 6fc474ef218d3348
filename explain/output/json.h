// nlohmann::json for a program built without exceptions: a failure it
// would throw over aborts instead, and none can happen here (no parsing,
// and invalid UTF-8 is replaced when dumped).
#pragma once

#define JSON_NOEXCEPTION 1
#include <nlohmann/json.hpp>
#include <string>

// A text from outside, or null where there is none.
inline nlohmann::ordered_json text_or_null(const std::string& text) {
  return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}
