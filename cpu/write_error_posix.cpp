// On POSIX systems errno is the write's own reason.
#include "cpu/baseline_build.h"
#include "write_error.h"

int write_error_reason(int runtime_errno) { return runtime_errno; }
