// One instruction's bytes made into what --run says of it: its mnemonic in
// Intel syntax, the features it needs (x86_isa_sets.h), and what kind of fault
// it is: an extension's, a deliberate trap (UD0, UD1, UD2), or an opcode no
// extension defines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "program_findings.h"

void describe_instruction(const uint8_t* bytes, size_t size, bool long_mode,
                          faulting_instruction& instruction);
