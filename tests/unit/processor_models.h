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
// Intel Xeon (Ice Lake-SP, family 6 model 106) under KVM, read off a
// machine whose kernel turned TSX off (tsx_async_abort: "Mitigation: TSX
// disabled"): neither RTM nor HLE claimed; AVX-512 with XCR0 = 0x2e7.
fake_cpu icelake_sp_cpu();

// Real processors on bare metal, read off the emulator's models
// (qemu-x86_64 -cpu MODEL) without its hypervisor bit, with the parts'
// own brands, signatures and bits where the models differ from them.
// Intel Core 2 Duo E6600 (Conroe): SSSE3 and CX16, no SSE4.
fake_cpu conroe_cpu();
// Intel Core 2 (Penryn): SSE4.1, no SSE4.2 or POPCNT.
fake_cpu penryn_cpu();
// The emulator's kvm64, Proxmox's old default: SSE3 and CX16, no LAHF in
// 64-bit mode, no SSSE3 or SSE4.
fake_cpu kvm64_cpu();
// AMD Athlon 64 (K8, family 15): SSE3 at most; highest basic leaf 5.
fake_cpu athlon64_cpu();
// AMD Phenom II X4 955 (K10, family 16): POPCNT and LZCNT, no SSSE3 or
// SSE4.1; highest basic leaf 5.
fake_cpu phenom_ii_cpu();
// Intel Celeron J4125 (Goldmont Plus): SSE4.2, SHA, XSAVE, no AVX; XCR0 with
// the MPX states.
fake_cpu celeron_j4125_cpu();
// Intel Pentium Gold G5400 (Coffee Lake, family 6 model 0x9e): the Core i3's
// design with AVX, AVX2, FMA, F16C and BMI left out.
fake_cpu pentium_gold_g5400_cpu();
// Intel Xeon Gold 6148 (Skylake-SP): AVX-512 F, DQ, CD, BW and VL, with the
// opmask, ZMM and PKRU states on (XCR0 = 0x2e7).
fake_cpu skylake_sp_cpu();
// Intel Core i7-12700K (Alder Lake): x86-64-v3 and AVX-VNNI, no AVX-512;
// XCR0 = 0x207.
fake_cpu alder_lake_cpu();

// The processor under a brand string (leaves 0x80000002 to 0x80000004).
fake_cpu with_brand(fake_cpu cpu, const char* brand);
