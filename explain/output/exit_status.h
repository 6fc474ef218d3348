// avx_explain's exit statuses (its manual's EXIT STATUS), beside --run's,
// which is the program's own.
#pragma once

constexpr int status_not_met = 1;        // --require names what is not usable here
constexpr int status_usage = 2;          // a bad option, a file --binary cannot read
constexpr int status_write_error = 3;    // the output cannot be written
constexpr int status_out_of_memory = 4;  // memory ran out
constexpr int status_not_started = 127;  // --run's program could not be started
