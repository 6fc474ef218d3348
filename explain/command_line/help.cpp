// The summary keeps to 80 columns; the manual page (docs/avx_explain.1)
// says the rest.
#include "help.h"

#include <cstdio>

#include "cpu/baseline_build.h"
#include "explain/output/output_stream.h"

// Each line is its own call and is passed as the format string itself, so a percent sign added to
// the text must be doubled. Nothing here checks what fprintf returns; a failed write stays
// recorded in the stream's error flag.
void print_help() {
  // Taken from answer_stream() and not written to stdout directly, so the help goes where that
  // function sends the program's answers.
  FILE* out = answer_stream();
  // Square brackets mark what may be left out, a bar separates alternatives and three dots mean
  // that the item may repeat. A form too long for one line goes on below, indented past the
  // program's name.
  fprintf(out, "Usage: avx_explain [--format FORMAT | --json | --all] [--require NEED]\n");
  fprintf(out, "                   [--expiry DURATION] [--output FILE]\n");
  fprintf(out, "       avx_explain --binary FILE [--json] [--output FILE]\n");
  fprintf(out, "       avx_explain --run [--json] [--output FILE] -- PROGRAM [ARGUMENT...]\n");
  fprintf(out, "       avx_explain --as TARGET [--writable DIR]... [--json] [--output FILE]\n");
  fprintf(out, "                   -- COMMAND [ARGUMENT...]\n");
  fprintf(out, "       avx_explain --list | --help | --version\n");
  fprintf(out, "Says why this machine does or does not run AVX and AVX2 code, and what to do;\n");
  fprintf(out, "what a program needs of it, and what killed one.\n");
  fprintf(out, "\n");
  // Descriptions start at column 19 and continue there. An option too long for that column either
  // pushes its text to the right, as --expiry does, or has it start on the next line, as --run
  // does.
  fprintf(out, "  --json          the facts, features, levels, the report's answers and the\n");
  fprintf(out, "                  causes as JSON, for programs\n");
  fprintf(out, "  --format FORMAT text (the default), json, prometheus (node_exporter's\n");
  fprintf(out, "                  textfile collector), nfd (node-feature-discovery's\n");
  fprintf(out, "                  features.d) or env (X86_64_LEVEL, GOAMD64, OCI_PLATFORM)\n");
  // 72h and 3d are the same length of time, so both examples spell the default.
  fprintf(out, "  --expiry DURATION  how long NFD keeps the labels (72h, 3d; default 3d)\n");
  fprintf(out, "  --all           every extension in its own row of the text\n");
  // All three conditions must hold: a feature that CPUID claims but the OS has not enabled gives
  // exit status 1.
  fprintf(out, "  --require NEED  exit 0 when NEED is usable here (claimed by CPUID, enabled by\n");
  fprintf(out, "                  the OS and running), 1 with the reason on standard error when\n");
  fprintf(out, "                  not; NEED is a level (x86-64-v3, x86_64_v3, v3), a -march\n");
  fprintf(out, "                  name (haswell) or features (avx2,fma; sse4_2 and the other\n");
  fprintf(out, "                  /proc/cpuinfo and GCC names)\n");
  fprintf(out, "  --binary FILE   the x86 ISA marker of an ELF file and the extensions its code\n");
  fprintf(out, "                  uses, with the functions that use them, against this machine\n");
  // The bare -- ends avx_explain's own options, so that those after it go to the program.
  fprintf(out, "  --run -- PROGRAM ARGUMENT...\n");
  fprintf(out, "                  run the program, and when an illegal instruction or the\n");
  fprintf(out, "                  loader kills it, say which instruction, extension, function\n");
  fprintf(out, "                  and why, on standard error; exit with the program's status\n");
  fprintf(out, "  --as TARGET -- COMMAND ARGUMENT...\n");
  fprintf(out, "                  run the command, and every program it starts, on an emulated\n");
  fprintf(out, "                  TARGET (a level, x86-64-v2, or a -march name, nehalem), and\n");
  fprintf(out, "                  say which instruction TARGET lacks killed which process, on\n");
  fprintf(out, "                  standard error; exit with the command's status (qemu-user)\n");
  fprintf(out, "  --writable DIR  with --as, a folder the command may write beside its working\n");
  fprintf(out, "                  folder (elsewhere its writes fail or are thrown away)\n");
  fprintf(out, "  --output FILE   write to FILE (replaced whole, never in part) instead\n");
  fprintf(out, "  --list          the features with the names --require takes, the causes and\n");
  fprintf(out, "                  the targets --as runs here\n");
  fprintf(out, "  --help          this text\n");
  fprintf(out, "  --version       the version\n");
  fprintf(out, "\n");
  // With --run and --as the status belongs to the program, so a 1 or a 3 there need not have the
  // meaning given for the other modes.
  fprintf(out, "Exit status: 0; 1 when --require is not met; 2 for a bad option or a file\n");
  fprintf(out, "--binary cannot read; 3 when the output cannot be written; 4 when memory runs\n");
  fprintf(out, "out; with --run and --as, the program's own (2 for a target --as cannot run).\n");
}
