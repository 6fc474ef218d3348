// Zydis decodes in full here (operands too, for the text); the features
// come from the ISA set as the sweep's do.
#include "x86_instruction.h"

#include <Zydis/Zydis.h>

#include <cstdio>

#include "cpu/baseline_build.h"
#include "x86_isa_sets.h"

// Decodes one instruction from the start of bytes and fills the caller's record with its bytes in
// hex, its text, its kind and the features it needs. Bytes that do not decode end early as
// "undefined", without text or features, and deliberate traps end after the text. What remains is
// classed through needs_of. The caller sets instruction.address first, because the formatter works
// out relative targets from it.
void describe_instruction(const uint8_t* bytes, size_t size, bool long_mode,
                          faulting_instruction& instruction) {
  ZydisDecoder decoder;
  ZydisDecoderInit(&decoder, long_mode ? ZYDIS_MACHINE_MODE_LONG_64 : ZYDIS_MACHINE_MODE_LEGACY_32,
                   long_mode ? ZYDIS_STACK_WIDTH_64 : ZYDIS_STACK_WIDTH_32);
  ZydisDecodedInstruction decoded;
  ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
  const bool known =
      ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, bytes, size, &decoded, operands));
  // A failed decode gives no length, so up to four bytes are shown: all of 2, but 4 of 15.
  const size_t length = known ? decoded.length : (size < 4 ? size : 4);
  instruction.bytes.clear();
  char hex[4];
  for (size_t i = 0; i < length; ++i) {
    snprintf(hex, sizeof hex, "%s%02x", i > 0 ? " " : "", bytes[i]);
    instruction.bytes += hex;
  }
  if (!known) {
    instruction.kind = "undefined";
    return;
  }
  ZydisFormatter formatter;
  ZydisFormatterInit(&formatter, ZYDIS_FORMATTER_STYLE_INTEL);
  char text[128];
  if (ZYAN_SUCCESS(ZydisFormatterFormatInstruction(&formatter, &decoded, operands,
                                                   decoded.operand_count_visible, text, sizeof text,
                                                   instruction.address, nullptr))) {
    instruction.mnemonic = text;
  }
  if (deliberate_trap(decoded.mnemonic)) {
    instruction.kind = "deliberate-trap";
    return;
  }
  const instruction_needs needs = needs_of(decoded.meta.isa_set, decoded.mnemonic, long_mode);
  instruction.features.assign(needs.features, needs.features + needs.count);
  if (needs.other != nullptr) {
    instruction.other_extension = needs.other;
  }
  // An instruction of the baseline also ends as "extension", with an empty feature list.
  instruction.kind = needs.privileged ? "privileged" : "extension";
}
