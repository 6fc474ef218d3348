# Code generation for the baseline targets: everything but the AVX2 kernel
# must run on the oldest processor of its platform, whatever -march the
# surrounding build passes in CMAKE_CXX_FLAGS (some distributions pass
# x86-64-v2 or v3). These options come after those flags, so they win.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(avx_report_baseline_march i686)
else()
  set(avx_report_baseline_march x86-64)
endif()

function(avx_report_baseline target)
  target_compile_options(${target} PRIVATE -march=${avx_report_baseline_march} -mtune=generic)
endfunction()

# The libraries live inside other programs. They export nothing (a program
# or a plugin links what it calls; a host loaded -rdynamic, or an
# LD_PRELOADed query_cpuid, cannot reach into a plugin's copy), need no C++
# runtime (a C program links them with a C compiler) and are
# position-independent, so that they can go into a shared library.
function(avx_report_guest_library target)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON POSITION_INDEPENDENT_CODE ON)
  # -fno-ident: no compiler's identification (.comment) in the objects, as
  # distributions ship them.
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -fno-ident)
  # Their headers, <avx_report/...>, from the build tree and from an install
  # (avx_report_public_headers puts them there).
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  # Their stack protector and FORTIFY calls need libssp on Windows: every
  # program that links them links it too.
  if(WIN32)
    target_link_options(${target} INTERFACE -fstack-protector-strong)
  endif()
endfunction()

# A library's public headers, included as <avx_report/FOLDER/HEADER> both
# from the build tree (this project's own code, a consumer that adds it with
# add_subdirectory) and from an install. The build tree gets links to the
# sources, so an edited header needs no reconfigure.
function(avx_report_public_headers folder)
  set(staging ${PROJECT_BINARY_DIR}/include/avx_report/${folder})
  file(MAKE_DIRECTORY ${staging})
  foreach(header IN LISTS ARGN)
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${staging}/${header}
      SYMBOLIC COPY_ON_ERROR)
  endforeach()
  install(FILES ${ARGN} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/avx_report/${folder}
    COMPONENT development)
endfunction()
