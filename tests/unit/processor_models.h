// Register dumps of real and emulated processors, as fake_cpu tables. The
// vendor string of leaf 0 decides how the fake answers above the highest leaf.
#pragma once

#include "fake_processor.h"

// Intel Haswell, as the emulator's Haswell model answers (XCR0 = x87|SSE|AVX).
fake_cpu haswell_cpu();
// Intel Sandy Bridge: AVX without FMA, MOVBE or AVX2.
fake_cpu sandy_bridge_cpu();
// Intel Ivy Bridge: AVX and ERMS, without AVX2 or BMI.
fake_cpu ivy_bridge_cpu();
// Intel Nehalem: SSE4.2, no XSAVE, no AVX.
fake_cpu nehalem_cpu();
// The emulator's generic qemu64 model: SSE3, highest basic leaf 13.
fake_cpu qemu64_cpu();
// AMD Zen 3 (EPYC, family 25) under KVM, with AVX-512 state off in XCR0 but PKRU on.
fake_cpu zen3_cpu();
// AMD Zen 5 (EPYC, family 26) under KVM: AVX-512 F, BW, CD, DQ and VL, with
// the opmask and ZMM states on in XCR0 (0xe7).
fake_cpu zen5_cpu();
