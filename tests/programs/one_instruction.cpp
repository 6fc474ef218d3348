// A program for avx_explain's --binary and --run to look at: each function
// below executes one instruction of one extension, written in assembly so
// that no compiler adds or moves any; main runs the one asked for, in
// itself, in a second thread or in a forked child, or ends in one of the
// other ways a program ends.
//   one_instruction EXTENSION [thread|fork]   EXTENSION: one of the table below
//   one_instruction trap          __builtin_trap(): ud2, a deliberate trap
//   one_instruction undefined     an opcode no extension defines
//   one_instruction handled EXTENSION   the program catches its own SIGILL
//   one_instruction sent          kills itself with SIGILL, as kill(1) would
//   one_instruction stop          stops itself, and goes on when continued
//   one_instruction exit N        exits with status N
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {

// noinline and used: each stays a function of its own, under its own name.
// The vector registers they write are caller-saved in both System V ABIs,
// and none holds a value of the function's own, so none is declared
// clobbered (the 32-bit baseline, without SSE, could not name them).
#define ONE_INSTRUCTION __attribute__((noinline, used)) void

ONE_INSTRUCTION avx_instruction() { __asm__ volatile("vaddps %ymm0, %ymm0, %ymm0"); }
ONE_INSTRUCTION avx2_instruction() { __asm__ volatile("vpaddd %ymm1, %ymm1, %ymm1"); }
ONE_INSTRUCTION fma_instruction() { __asm__ volatile("vfmadd231ps %xmm2, %xmm2, %xmm2"); }
ONE_INSTRUCTION f16c_instruction() { __asm__ volatile("vcvtph2ps %xmm3, %xmm3"); }
ONE_INSTRUCTION bmi2_instruction() {
  unsigned value = 0x1234;
  __asm__ volatile("pdep %0, %0, %0" : "+r"(value));
}
ONE_INSTRUCTION avx512f_instruction() { __asm__ volatile("vpaddd %zmm4, %zmm4, %zmm4"); }
// The mask register makes it EVEX, on YMM: AVX512F with AVX512VL.
ONE_INSTRUCTION avx512vl_instruction() { __asm__ volatile("vpaddd %ymm4, %ymm4, %ymm4{%k1}"); }
ONE_INSTRUCTION popcnt_instruction() {
  unsigned value = 0x1234;
  __asm__ volatile("popcnt %0, %0" : "+r"(value));
}
ONE_INSTRUCTION movbe_instruction() {
  unsigned value = 0x1234;
  unsigned swapped = 0;
  __asm__ volatile("movbe %1, %0" : "=r"(swapped) : "m"(value));
}
// Two that few processors have, for a native run that must die: AMD's XOP
// (Bulldozer to Excavator only) and AVX512-FP16 (Sapphire Rapids and later).
// In 64 bits they name registers only long mode has (XOP's R and B, the
// fourth bit of vvvv; EVEX's R', V' and X), in 32 bits they read the stack
// (esp, which long mode would read as rsp): what --run prints shows the
// mode the bytes were decoded in.
#if defined(__x86_64__)
ONE_INSTRUCTION xop_instruction() { __asm__ volatile("vprotb %xmm11, %xmm10, %xmm9"); }
ONE_INSTRUCTION avx512fp16_instruction() { __asm__ volatile("vaddph %zmm22, %zmm21, %zmm20"); }
#else
ONE_INSTRUCTION xop_instruction() { __asm__ volatile("vprotb %xmm5, (%esp), %xmm5"); }
ONE_INSTRUCTION avx512fp16_instruction() { __asm__ volatile("vaddph (%esp), %zmm6, %zmm6"); }
#endif
ONE_INSTRUCTION deliberate_trap() { __builtin_trap(); }
// 0f 0b is ud2; 0f 0a is no instruction of any extension.
ONE_INSTRUCTION undefined_opcode() { __asm__ volatile(".byte 0x0f, 0x0a"); }

}  // extern "C"

namespace {

struct extension {
  const char* name;
  void (*run)();
};

const extension extensions[] = {
    {"AVX", avx_instruction},
    {"AVX2", avx2_instruction},
    {"FMA", fma_instruction},
    {"F16C", f16c_instruction},
    {"BMI2", bmi2_instruction},
    {"AVX512F", avx512f_instruction},
    {"AVX512VL", avx512vl_instruction},
    {"POPCNT", popcnt_instruction},
    {"MOVBE", movbe_instruction},
    {"XOP", xop_instruction},
    {"AVX512FP16", avx512fp16_instruction},
};

const extension& find(const char* name) {
  for (const extension& each : extensions) {
    if (strcmp(each.name, name) == 0) {
      return each;
    }
  }
  fprintf(stderr, "one_instruction: no extension %s\n", name);
  exit(2);
}

void* in_thread(void* chosen) {
  static_cast<const extension*>(chosen)->run();
  return nullptr;
}

sigjmp_buf after_sigill;
void on_sigill(int) { siglongjmp(after_sigill, 1); }

int usage() {
  fprintf(stderr,
          "usage: one_instruction EXTENSION [thread|fork] | trap | undefined | "
          "handled EXTENSION | sent | stop | exit N\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    return usage();
  }
  const char* what = argv[1];
  const char* how = argc > 2 ? argv[2] : "";
  if (strcmp(what, "trap") == 0) {
    deliberate_trap();
  } else if (strcmp(what, "undefined") == 0) {
    undefined_opcode();
  } else if (strcmp(what, "sent") == 0) {
    kill(getpid(), SIGILL);
  } else if (strcmp(what, "stop") == 0) {
    raise(SIGSTOP);
    printf("continued\n");
    return 0;
  } else if (strcmp(what, "exit") == 0) {
    return argc > 2 ? atoi(how) : usage();
  } else if (strcmp(what, "handled") == 0) {
    if (argc < 3) {
      return usage();
    }
    const extension& chosen = find(how);
    signal(SIGILL, on_sigill);
    if (sigsetjmp(after_sigill, 1) == 0) {
      chosen.run();
      printf("ran\n");
    } else {
      printf("caught SIGILL\n");
    }
    return 0;
  } else if (strcmp(how, "thread") == 0) {
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, in_thread, const_cast<extension*>(&find(what))) != 0) {
      return 3;
    }
    pthread_join(thread, nullptr);
  } else if (strcmp(how, "fork") == 0) {
    const extension& chosen = find(what);
    const pid_t child = fork();
    if (child == 0) {
      chosen.run();
      _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
      return 3;
    }
    // As a shell reports its child's end.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  } else if (how[0] == '\0') {
    find(what).run();
  } else {
    return usage();
  }
  printf("ran\n");
  return 0;
}
