#include <cstdlib>

#include "test_environment.h"

bool set_test_variable(const char* name, const char* value) {
  if (value[0] == '\0') {
    return false;  // _putenv_s with an empty value removes the variable
  }
  return _putenv_s(name, value) == 0;
}

void unset_test_variable(const char* name) { _putenv_s(name, ""); }
const bool text_mode_reads_crlf_as_lf = true;
