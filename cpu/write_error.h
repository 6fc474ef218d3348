// Why a write of the report failed, in the words of the platform's C
// library. One file per platform: write_error_posix.cpp,
// write_error_windows.cpp.
#pragma once

// The errno value that names why the last write to standard output failed,
// given the one the C runtime left. Call it right after the failed write's
// stream call, before anything else can change the system's own record.
int write_error_reason(int runtime_errno);
