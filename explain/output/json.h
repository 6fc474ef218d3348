// nlohmann::json for a program built without exceptions: a failure it
// would throw over aborts instead, and none can happen here (no parsing,
// and invalid UTF-8 is replaced when dumped).
#pragma once

#define JSON_NOEXCEPTION 1
#include <nlohmann/json.hpp>
