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
  install(FILES ${windows_readme} ${windows_license} DESTINATION . COMPONENT zip EXCLUDE_FROM_ALL)
  set(CPACK_COMPONENTS_ALL zip)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_FILE_NAME avx_report-${PROJECT_VERSION}-windows-x86_64)
elseif(AVX_REPORT_STATIC)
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
  install(FILES ${debian_doc}/copyright ${debian_doc}/changelog.gz ${debian_doc}/README.md.gz
                ${debian_doc}/platforms.md.gz ${debian_doc}/processors.md.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/avx-report COMPONENT debian EXCLUDE_FROM_ALL)
  set(CPACK_COMPONENTS_ALL report debian)
endif()

file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/package_generator.cmake
  INPUT ${PROJECT_SOURCE_DIR}/cmake/package_generator.cmake.in)
include(CPack)
