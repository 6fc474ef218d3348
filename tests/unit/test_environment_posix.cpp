/*
 * Wraps setenv, unsetenv and tmpfile; an empty value is stored, so setting one succeeds.
 */
#include <cstdlib>

#include "test_environment.h"

bool set_test_variable(const char* name, const char* value) { return setenv(name, value, 1) == 0; }

void unset_test_variable(const char* name) { unsetenv(name); }
const bool text_mode_reads_crlf_as_lf = false;

FILE* open_scratch_file() { return tmpfile(); }
