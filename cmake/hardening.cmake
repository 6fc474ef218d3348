# Hardening for this project's own targets (add_compile_options reaches
# them, not a project that adds this one).
#
# Control-flow enforcement (CET): -fcf-protection marks every object with
# the IBT and SHSTK properties, which a program built with it keeps only if
# every object it links has them. ENDBR64 and ENDBR32 are hint NOPs on every
# processor of the baselines, the Pentium II and the first x86-64 included.
# Not on Windows: its CET is a shadow stack that an image opts into with a
# PE flag (CETCOMPAT), which binutils 2.40's linker cannot set, so the
# ENDBR64 instructions would protect nothing there.
if(NOT WIN32)
  add_compile_options(-fcf-protection)
endif()
