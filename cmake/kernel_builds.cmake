# The kernel and the previous method compiled as each line of
# bench/kernel_builds.txt says, beside this build's own: one static library
# per build, kernel_build_<id>, whose functions carry the build's name
# (avx_report::argb_rows_to_uv_avx2_<id>, argb_rows_to_uv_previous_<id>).
# A program compiled with -Dargb_rows_to_uv_avx2=argb_rows_to_uv_avx2_<id>
# then calls that build's kernel through the library's own header, which is
# how the benchmark times them and the kernel's tests check each one.
#   avx_report_kernel_builds   the ids, in the file's order
#   avx_report_kernel_build_<id>_label   "g++ -O2" and the like
set(kernel_builds_file ${PROJECT_SOURCE_DIR}/bench/kernel_builds.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kernel_builds_file})
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(kernel_builds_platform i686)
  set(kernel_builds_target -m32 -march=i686 -mtune=generic)
else()
  set(kernel_builds_platform x86_64)
  set(kernel_builds_target -march=x86-64 -mtune=generic)
endif()

set(avx_report_kernel_builds "")
file(STRINGS ${kernel_builds_file} kernel_build_lines REGEX "^[^#]")
foreach(line IN LISTS kernel_build_lines)
  string(REPLACE "|" ";" fields "${line}")
  list(TRANSFORM fields STRIP)
  list(GET fields 0 name)
  list(GET fields 1 compiler)
  list(GET fields 2 flags)
  list(GET fields 3 platforms)
  separate_arguments(platforms UNIX_COMMAND "${platforms}")
  if(NOT kernel_builds_platform IN_LIST platforms)
    continue()
  endif()
  find_program(kernel_build_compiler_${compiler} ${compiler})
  if(NOT kernel_build_compiler_${compiler})
    message(FATAL_ERROR "the kernel build ${name} needs ${compiler} (Debian: g++ or clang)")
  endif()
  if(flags STREQUAL debian)
    find_program(dpkg_buildflags dpkg-buildflags)
    if(NOT dpkg_buildflags)
      message(FATAL_ERROR "the kernel build ${name} reads dpkg-buildflags (Debian: dpkg-dev)")
    endif()
    set(debian_flags "")
    foreach(kind CPPFLAGS CXXFLAGS)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
        ${dpkg_buildflags} --get ${kind} OUTPUT_VARIABLE kind_flags OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
      string(APPEND debian_flags " ${kind_flags}")
    endforeach()
    set(flags "${debian_flags}")
    set(label "${compiler}, Debian's flags")
  else()
    set(label "${compiler} ${flags}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  string(MAKE_C_IDENTIFIER "${name}" id)
  set(objects "")
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/kernel_builds/${id})
  foreach(source convert/argb_to_uv.cpp bench/argb_to_uv_previous.cpp)
    get_filename_component(stem ${source} NAME_WE)
    set(object ${PROJECT_BINARY_DIR}/kernel_builds/${id}/${stem}.o)
    add_custom_command(OUTPUT ${object}
      COMMAND ${kernel_build_compiler_${compiler}} ${flags} ${kernel_builds_target} -std=c++17
              -I${PROJECT_SOURCE_DIR} -I${PROJECT_BINARY_DIR}/include
              -Dargb_rows_to_uv_avx2=argb_rows_to_uv_avx2_${id}
              -Dargb_rows_to_uv_previous=argb_rows_to_uv_previous_${id}
              -c ${PROJECT_SOURCE_DIR}/${source} -o ${object}
      DEPENDS ${PROJECT_SOURCE_DIR}/${source} ${PROJECT_SOURCE_DIR}/convert/argb_to_uv.h
              ${PROJECT_SOURCE_DIR}/bench/argb_to_uv_previous.h
      COMMENT "Building the ${label} kernel" VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  add_library(kernel_build_${id} STATIC ${objects})
  set_source_files_properties(${objects} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  set_target_properties(kernel_build_${id} PROPERTIES LINKER_LANGUAGE CXX)
  list(APPEND avx_report_kernel_builds ${id})
  set(avx_report_kernel_build_${id}_label "${label}")
endforeach()
