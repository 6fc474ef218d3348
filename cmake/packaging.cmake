# cpack: the packages of the builds that have no Debian source package.
#   Linux (x86-64 or i686), static build (AVX_REPORT_STATIC)  a .tar.gz of the
#                                                self-contained binary
#   Windows                                      a .zip: avx_report.exe,
#                                                avx_explain.exe, LICENSE.txt,
#                                                README.txt
# The Debian packages (amd64 and i386) come from debian/, with
# dpkg-buildpackage, and from nowhere else (docs/packaging.md).
#
# Reproducible: builds in other folders, with another umask or at another
# time give the same bytes, given the same SOURCE_DATE_EPOCH. The staged
# folders are made 0755 and every staged file takes SOURCE_DATE_EPOCH as its
# time (cmake/package_staging.cmake); every package is rewritten with its
# entries sorted and owned by root (cmake/package_finish.cmake); the zip is
# packed in UTC (cmake/package_generator.cmake.in).
if(NOT WIN32 AND NOT AVX_REPORT_STATIC)
  return()
endif()
set(CPACK_PACKAGE_NAME avx-report)
set(CPACK_PACKAGE_VENDOR "The avx_report authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tell whether this x86 machine can run AVX and AVX2 code")
set(CPACK_PACKAGE_DESCRIPTION "avx_report asks the processor (CPUID) and the operating system (XCR0)
whether AVX and AVX2 code can run on this machine, in three independent
ways, and prints every answer. When AVX2 is reported, it runs an AVX2
kernel to prove it.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_staging.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_finish.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/package_generator.cmake)
find_package(Python3 COMPONENTS Interpreter QUIET)
set(CPACK_AVX_REPORT_PYTHON "${Python3_EXECUTABLE}")
set(CPACK_AVX_REPORT_NORMALIZE ${PROJECT_SOURCE_DIR}/cmake/package_normalize.py)

if(WIN32)
  # A flat folder to unpack anywhere: the program, stripped, and two texts
  # with Windows' line ends.
  set(windows_readme ${PROJECT_BINARY_DIR}/README.txt)
  set(windows_license ${PROJECT_BINARY_DIR}/LICENSE.txt)
  add_custom_command(OUTPUT ${windows_readme} ${windows_license}
    COMMAND sed "s/$/\\r/" ${PROJECT_SOURCE_DIR}/docs/windows-readme.txt > ${windows_readme}
    COMMAND sed "s/$/\\r/" ${PROJECT_SOURCE_DIR}/LICENSE > ${windows_license}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/windows-readme.txt ${PROJECT_SOURCE_DIR}/LICENSE VERBATIM)
  add_custom_target(avx_report_windows_texts ALL DEPENDS ${windows_readme} ${windows_license})
  install(TARGETS avx_report avx_explain RUNTIME DESTINATION . COMPONENT zip EXCLUDE_FROM_ALL)
  # The DLL for programs that load it (its import library is for a build).
  if(AVX_REPORT_SHARED)
    install(TARGETS avx_report_shared RUNTIME DESTINATION . COMPONENT zip EXCLUDE_FROM_ALL)
  endif()
  install(FILES ${windows_readme} ${windows_license} DESTINATION . COMPONENT zip EXCLUDE_FROM_ALL)
  set(CPACK_COMPONENTS_ALL zip)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_FILE_NAME avx_report-${PROJECT_VERSION}-windows-x86_64)
elseif(AVX_REPORT_STATIC)
  # The self-contained programs, and beside them the shared library and its
  # Python module for programs that load it.
  # (install.cmake puts them in the report's component).
  set(CPACK_COMPONENTS_ALL report)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" platform)
  set(CPACK_PACKAGE_FILE_NAME avx_report-${PROJECT_VERSION}-${platform}-static)
endif()

file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/package_generator.cmake
  INPUT ${PROJECT_SOURCE_DIR}/cmake/package_generator.cmake.in)
include(CPack)
