# 64-bit Windows with Clang, on Debian's MinGW-w64 runtime and GCC 12's
# libstdc++ (posix thread model). Clang 14 does not find Debian's versioned
# GCC folder (12-posix) by itself, so the sysroot, the libstdc++ headers and
# the GCC library folder are named here.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw_triple x86_64-w64-mingw32)
set(mingw_sysroot /usr/${mingw_triple})
set(mingw_gcc /usr/lib/gcc/${mingw_triple}/12-posix)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${mingw_triple})
set(CMAKE_CXX_COMPILER_TARGET ${mingw_triple})
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)
set(CMAKE_SYSROOT ${mingw_sysroot})
set(CMAKE_CXX_FLAGS_INIT
  "-isystem ${mingw_gcc}/include/c++ -isystem ${mingw_gcc}/include/c++/${mingw_triple} -isystem ${mingw_gcc}/include/c++/backward")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -L${mingw_gcc}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-L${mingw_gcc}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-L${mingw_gcc}")
# GCC's posix libgcc_eh wants winpthread, which Clang's driver does not add
# after it: name both before the driver's own libraries (a cache entry,
# since CMake's Windows platform files set the usual list otherwise).
set(CMAKE_CXX_STANDARD_LIBRARIES "-Wl,--start-group -lstdc++ -lgcc_eh -lpthread -Wl,--end-group -lkernel32"
  CACHE STRING "")
set(CMAKE_C_STANDARD_LIBRARIES "-Wl,--start-group -lgcc_eh -lpthread -Wl,--end-group -lkernel32"
  CACHE STRING "")
set(CMAKE_FIND_ROOT_PATH ${mingw_sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
