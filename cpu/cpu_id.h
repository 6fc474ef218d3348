// The Haswell check and the custom checks under this header's first name,
// for the callers that include it: haswell_and_custom_checks.h.
#ifndef AVX_REPORT_CPU_CPU_ID_H
#define AVX_REPORT_CPU_CPU_ID_H

#include "haswell_and_custom_checks.h"

#endif
