// Standard output at the edges of the process: the report is written in
// whole at known points, and a failed write becomes a message and status 1.
#pragma once

// Makes standard output fully buffered, so that nothing is written until
// flush_report() and a write error is seen with its own reason.
void buffer_report();

// Hands everything printed so far to the operating system. Returns false,
// and remembers the reason, when the write fails.
bool flush_report();

// Flushes; on any write error since the start prints
// "avx_report: write error: <reason>" to standard error and returns 1, else 0.
int finish_report();
