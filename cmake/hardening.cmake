# Hardening for this project's own targets, as Debian builds its packages
# (dpkg-buildflags with hardening=+all); add_compile_options reaches this
# project's targets, not a project that adds this one.
#
# Everywhere: format strings that are not literals refused, a stack
# protector on functions with arrays or address-taken locals, and FORTIFY's checked string and print functions, which need the
# optimiser (so not in a Debug build). Not FORTIFY under a sanitizer: its
# runtime intercepts the plain functions, not their checked forms (with
# __longjmp_chk for siglongjmp, ThreadSanitizer believes the guard's
# handler never returned). MinGW's stack protector and FORTIFY live in
# libssp, so it goes on the link line too, and the installed archives carry
# it to their Windows consumers (avx_report_guest_library).
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
# Large files on 32-bit systems too, as Debian builds its i386 packages: off_t
# and the file functions 64-bit.
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND NOT WIN32)
  add_compile_definitions(_FILE_OFFSET_BITS=64)
endif()
if(NOT AVX_REPORT_SANITIZE AND NOT AVX_REPORT_TSAN AND NOT AVX_REPORT_FUZZ)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
if(WIN32)
  add_link_options(-fstack-protector-strong)
endif()

# Stack clash protection probes every page of a large stack frame. Windows
# probes its stack anyway (___chkstk_ms): Clang for MinGW refuses the
# option, and MinGW's GCC 12 fails on it (an internal error writing the SEH
# unwind data of a frame over a page).
if(NOT WIN32)
  add_compile_options(-fstack-clash-protection)
endif()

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

# Windows images carry the project's version in their PE header. CMake's
# link rules write a target's VERSION there, which for a program would also
# rename it; the rules take the project's version instead.
if(WIN32)
  foreach(rule CMAKE_CXX_LINK_EXECUTABLE CMAKE_CXX_CREATE_SHARED_LIBRARY
               CMAKE_CXX_CREATE_SHARED_MODULE)
    string(REPLACE "<TARGET_VERSION_MAJOR>" "${PROJECT_VERSION_MAJOR}" ${rule} "${${rule}}")
    string(REPLACE "<TARGET_VERSION_MINOR>" "${PROJECT_VERSION_MINOR}" ${rule} "${${rule}}")
  endforeach()
endif()

# ELF: the relocations done at start-up, then read-only (full RELRO,
# BIND_NOW). Windows images get ASLR with high entropy and DEP from the
# linker's defaults (DYNAMIC_BASE, HIGH_ENTROPY_VA, NX_COMPAT).
if(NOT WIN32)
  add_link_options(-Wl,-z,relro,-z,now)
endif()
