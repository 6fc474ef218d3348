// libiberty's demangler (the one behind __cxa_demangle, with the same
// options) hands its output on in pieces, so that a name that grows past
// the bound is given up while it grows, in time and memory that follow the
// bound rather than the name. The demangler keeps its own state on the
// stack and allocates nothing, so it may be left by a longjmp from the
// callback.
#include "symbol_names.h"

#include <libiberty/demangle.h>

#include <csetjmp>

#include "cpu/baseline_build.h"

namespace {

struct collected {
  std::string text;
  std::jmp_buf too_long;
};

void collect(const char* piece, size_t size, void* opaque) {
  collected* into = static_cast<collected*>(opaque);
  if (size > longest_demangled_name - into->text.size()) {
    std::longjmp(into->too_long, 1);
  }
  into->text.append(piece, size);
}

// Apart from demangled(), whose string must outlive the jump.
bool demangle_into(const char* name, collected* into) {
  if (setjmp(into->too_long) != 0) {
    return false;
  }
  return cplus_demangle_v3_callback(name, DMGL_PARAMS | DMGL_TYPES, collect, into) != 0;
}

}  // namespace

std::string demangled(const std::string& name) {
  collected into;
  return demangle_into(name.c_str(), &into) ? into.text : name;
}
