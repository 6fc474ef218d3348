// Each feature of the x86-64 levels put to the test: one of its
// instructions executed under the illegal-instruction guard, its result
// checked, so that "runs" means the instruction ran and gave its answer.
#pragma once

// 1 when the feature's probe ran and gave the right result, 0 when the
// processor or the OS refused it (or it ran as another instruction: LZCNT
// and TZCNT execute as BSR and BSF where they do not exist), -1 where the
// instruction does not exist in this mode (CMPXCHG16B, 64-bit LAHF and long
// mode in a 32-bit program). feature is an avx_report::x86_feature.
int run_probe(int feature);
