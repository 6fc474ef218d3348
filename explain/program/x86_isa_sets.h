// What an instruction Zydis decoded needs of the processor: the table's
// features for its ISA set (an EVEX form on XMM or YMM registers needs
// AVX512VL as well as its own feature; a VEX form of an SSE extension needs
// AVX too), another extension the table has no row for, or nothing beyond
// the x86 baseline. Instructions that run as NOPs where their extension is
// absent (MPX's, CET's ENDBR and RDSSP, hints and prefetches) need nothing.
#pragma once

#include <Zydis/Zydis.h>

struct instruction_needs {
  int count = 0;
  int features[3] = {-1, -1, -1};
  // Zydis's name of an extension without a row ("PADLOCK_ACE"), or nullptr.
  const char* other = nullptr;
  bool privileged = false;  // the kernel's alone (VMX, SVM, SMAP...)
};

// long_mode: the code runs in 64-bit mode, where LAHF and SAHF need their
// own feature.
instruction_needs needs_of(ZydisISASet set, ZydisMnemonic mnemonic, bool long_mode);

// UD0, UD1 and UD2: traps put there on purpose.
bool deliberate_trap(ZydisMnemonic mnemonic);
