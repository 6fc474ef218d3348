// --require's verdict: nothing where the need is met; where it is not, on
// standard error, each feature in its way with why, then the causes with
// their next steps.
#pragma once

#include "explain/judgement/answer.h"

// The exit status: 0 where the need is met, status_not_met where not.
int print_requirement_verdict(const explain_answer& answer);
