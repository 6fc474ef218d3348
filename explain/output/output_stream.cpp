#include "answer_stream.h"

#include "cpu/baseline_build.h"

namespace {
FILE* chosen = nullptr;
}

FILE* answer_stream() { return chosen != nullptr ? chosen : stdout; }

void set_answer_stream(FILE* stream) { chosen = stream; }
