// glibc.cpu.hwcaps in GLIBC_TUNABLES, read as glibc 2.36's dynamic loader
// reads it: which features it masks for the loader's choice of libraries
// (glibc-hwcaps/x86-64-vN) and for its check of a program's ISA level.
#pragma once

#include <string>
#include <vector>

#include "avx_report/cpu/x86_features.h"

struct loader_masks {
  // GLIBC_TUNABLES sets glibc.cpu.hwcaps; value is its value.
  bool hwcaps_set = false;
  std::string value;
  bool masked[avx_report::feature_count] = {};
  // -XSAVE where there is no XSAVEC to use instead (or it is masked too):
  // the loader can then save no vector registers when it binds a function
  // lazily, so glibc gives up the levels' features that need the YMM or ZMM
  // state.
  bool no_vector_state = false;
  // The items the loader takes no notice of ("-F16C", "+AVX2", "avx2").
  std::vector<std::string> ignored;
};

// The tunables' string holds name=value items joined by ':', the last of a
// name winning; glibc.cpu.hwcaps holds items joined by ',', of which only
// "-NAME", with NAME one of the loader's names in its case, masks a feature.
// xsavec: the processor has XSAVEC.
loader_masks read_loader_masks(const std::string& tunables, bool xsavec);
