# cpack: each platform's own package of the report.
#   Linux (x86-64 or i686), dynamic build   a Debian package, amd64 or i386
#   Linux, static build (AVX_REPORT_STATIC)  a .tar.gz of the self-contained binary
#   Windows                                  a .zip: avx_report.exe, avx_explain.exe,
#                                            LICENSE.txt, README.txt
# The Debian package and the tarball hold the binary, its manual page, its
# licence and documentation; the libraries and their headers are for
# cmake --install.
#
# Reproducible: builds in other folders, with another umask or at another
# time give the same bytes, given the same SOURCE_DATE_EPOCH. The staged
# folders are made 0755 and every staged file takes SOURCE_DATE_EPOCH as its
# time (cmake/package_staging.cmake); every package is rewritten with its
# entries sorted and owned by root, and a .deb's Installed-Size counted
# from its files (cmake/package_finish.cmake); the zip is packed in UTC
# (cmake/package_generator.cmake).
set(CPACK_PACKAGE_NAME avx-report)
set(CPACK_PACKAGE_VENDOR "The avx_report authors")
# Debian Policy asks for a maintainer address that takes mail: the
# builder's own, from the variables Debian's tools read, DEBEMAIL in either
# of the forms dch knows ("jane@example.org" with DEBFULLNAME, or
# "Jane Doe <jane@example.org>" alone), or AVX_REPORT_MAINTAINER. Taken
# anew at each configure, so that new values are not shadowed by a cached
# default.
set(maintainer_fallback "The avx_report authors <avx-report@users.noreply.github.com>")
set(maintainer_from_environment "")
if(DEFINED ENV{DEBEMAIL} AND "$ENV{DEBEMAIL}" MATCHES "^(.+) <([^<>]+)>$")
  set(maintainer_from_environment "$ENV{DEBEMAIL}")
elseif(DEFINED ENV{DEBEMAIL} AND DEFINED ENV{DEBFULLNAME})
  set(maintainer_from_environment "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
endif()
set(AVX_REPORT_MAINTAINER "" CACHE STRING
  "The Debian packages' Maintainer (default: from DEBEMAIL and DEBFULLNAME)")
if(AVX_REPORT_MAINTAINER)
  set(avx_report_maintainer "${AVX_REPORT_MAINTAINER}")
elseif(maintainer_from_environment)
  set(avx_report_maintainer "${maintainer_from_environment}")
else()
  set(avx_report_maintainer "${maintainer_fallback}")
  if(NOT WIN32 AND NOT AVX_REPORT_STATIC)
    message(STATUS "Debian package maintainer: ${avx_report_maintainer}, an address that takes "
      "no mail; set DEBEMAIL (and DEBFULLNAME), or AVX_REPORT_MAINTAINER, for a package you hand on")
  endif()
endif()
set(CPACK_PACKAGE_CONTACT "${avx_report_maintainer}")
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
set(CPACK_AVX_REPORT_I386_DEPENDS OFF)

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
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # On this amd64 builder dpkg-shlibdeps names the multilib C library,
    # libc6-i386; an i386 system's is libc6, with the same versions
    # (package_generator.cmake reads them off the binary).
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
    set(CPACK_AVX_REPORT_I386_DEPENDS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
    # Dependencies as dpkg-shlibdeps reads them off the binary itself.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
  # A Debian package carries its licence as /usr/share/doc/<package>/copyright
  # and a changelog beside it, both compressed but the copyright; neither
  # belongs in a plain install.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
  string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
  string(REGEX REPLACE "\n([^\n])" "\n \\1" license_text "${license_text}")
  set(license_text " ${license_text}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright
    @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog
    @ONLY)
  set(debian_doc ${PROJECT_BINARY_DIR}/debian)
  add_custom_command(OUTPUT ${debian_doc}/changelog.gz ${debian_doc}/README.md.gz
                            ${debian_doc}/platforms.md.gz ${debian_doc}/processors.md.gz
    COMMAND gzip -9 -n -c ${debian_doc}/changelog > ${debian_doc}/changelog.gz
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/README.md > ${debian_doc}/README.md.gz
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/docs/platforms.md > ${debian_doc}/platforms.md.gz
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/docs/processors.md > ${debian_doc}/processors.md.gz
    DEPENDS ${debian_doc}/changelog ${PROJECT_SOURCE_DIR}/README.md
            ${PROJECT_SOURCE_DIR}/docs/platforms.md ${PROJECT_SOURCE_DIR}/docs/processors.md VERBATIM)
  add_custom_target(avx_report_debian_docs ALL DEPENDS ${debian_doc}/changelog.gz)

  # The packages as a distribution splits them, one per group of
  # components: the programs; with the shared library, the runtime
  # library, the development files and the Python module, which depend on
  # the runtime of the same version.
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  # Each package's description starts with its own synopsis: without a
  # summary of the project's (CPack's default one), none is put in front.
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
  set(programs_synopsis "tell whether this x86 machine can run AVX and AVX2 code")
  set(debian_groups programs)
  set(CPACK_COMPONENT_REPORT_GROUP programs)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME avx-report)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
  # The maintainer scripts that enable and start the systemd units, as
  # Debian's tools write them for a package's units.
  set(programs_scripts "")
  foreach(script postinst prerm postrm)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/programs/${script} ${debian_doc}/programs/${script}
      COPYONLY)
    list(APPEND programs_scripts ${debian_doc}/programs/${script})
  endforeach()
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_CONTROL_EXTRA ${programs_scripts})
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_COMPONENT_GROUP_PROGRAMS_DESCRIPTION "${programs_synopsis}
${CPACK_PACKAGE_DESCRIPTION}
avx_explain, beside it, says why the answer is no and what to change.")
  set(CPACK_COMPONENTS_ALL report)
  if(AVX_REPORT_SHARED)
    list(APPEND debian_groups runtime development python)
    set(runtime_package libavx-report${avx_report_abi_version})
    set(CPACK_COMPONENT_RUNTIME_GROUP runtime)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${runtime_package})
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
    set(CPACK_COMPONENT_GROUP_RUNTIME_DESCRIPTION "whether this x86 machine runs AVX and AVX2 code (library)
The C interface of avx_report as a shared library, for programs that ask
before they run AVX2 code: the Haswell check, the CPU flag set, the custom
checks and the x86-64 level, from CPUID and XCR0.")
    configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/triggers ${debian_doc}/runtime/triggers COPYONLY)
    # The symbols file: each function at its version node, with the
    # minimum version cpu/abi/functions.txt gives it (cmake/abi_functions.cmake).
    set(symbols "libavx_report.so.${avx_report_abi_version} ${runtime_package} #MINVER#\n")
    string(APPEND symbols "* Build-Depends-Package: libavx-report-dev\n")
    string(APPEND symbols "${avx_report_symbols_lines}")
    file(WRITE ${debian_doc}/runtime/symbols "${symbols}")
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${debian_doc}/runtime/triggers
      ${debian_doc}/runtime/symbols)
    set(CPACK_COMPONENT_DEVELOPMENT_GROUP development)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libavx-report-dev)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${runtime_package} (= ${PROJECT_VERSION})")
    set(CPACK_COMPONENT_GROUP_DEVELOPMENT_DESCRIPTION "whether this x86 machine runs AVX and AVX2 code (development files)
The headers, the static archives, the link to the shared library, and the
CMake and pkg-config files of avx_report's detection and of its AVX2 ARGB
to UV row kernel.")
    set(CPACK_COMPONENT_PYTHON_GROUP python)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-avx-report)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${runtime_package} (>= ${PROJECT_VERSION}), python3:any")
    set(CPACK_COMPONENT_GROUP_PYTHON_DESCRIPTION "whether this x86 machine runs AVX and AVX2 code (Python module)
The Python module avx_report, a ctypes wrapper of the shared library, for
Python programs that ask before they import a build made for AVX2.")
    list(APPEND CPACK_COMPONENTS_ALL runtime development python)
  endif()
  foreach(group IN LISTS debian_groups)
    string(TOUPPER ${group} group_variable)
    set(package ${CPACK_DEBIAN_${group_variable}_PACKAGE_NAME})
    set(CPACK_DEBIAN_${group_variable}_DESCRIPTION "${CPACK_COMPONENT_GROUP_${group_variable}_DESCRIPTION}")
    set(CPACK_COMPONENT_DEBIAN_${group_variable}_GROUP ${group})
    set(files ${debian_doc}/copyright ${debian_doc}/changelog.gz)
    if(group STREQUAL programs)
      list(APPEND files ${debian_doc}/README.md.gz ${debian_doc}/platforms.md.gz
        ${debian_doc}/processors.md.gz)
    endif()
    install(FILES ${files} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
      COMPONENT debian_${group} EXCLUDE_FROM_ALL)
    list(APPEND CPACK_COMPONENTS_ALL debian_${group})
  endforeach()
endif()

file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/package_generator.cmake
  INPUT ${PROJECT_SOURCE_DIR}/cmake/package_generator.cmake.in)
include(CPack)
