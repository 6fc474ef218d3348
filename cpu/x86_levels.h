// The x86 features and levels under this header's first name, for the
// callers that include it: x86_features.h.
#ifndef AVX_REPORT_CPU_X86_LEVELS_H
#define AVX_REPORT_CPU_X86_LEVELS_H

#include "x86_features.h"

#endif
