// What a test process may do with its environment and its files, which
// differs between platforms. One file per platform:
// test_environment_posix.cpp, test_environment_windows.cpp.
#pragma once

#include <cstdio>

// False when this platform cannot hold the value: Windows' C runtime drops
// a variable set to the empty string instead of keeping it empty.
bool set_test_variable(const char* name, const char* value);
void unset_test_variable(const char* name);

// Whether a file opened in text mode reads CR LF as LF, as Windows' C runtime
// does; elsewhere the CR stays.
extern const bool text_mode_reads_crlf_as_lf;

// A new read-write binary file of this process's own, removed when closed;
// nullptr when none can be made.
FILE* open_scratch_file();
