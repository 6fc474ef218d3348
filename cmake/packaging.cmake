# cpack: a Debian package of the report from the dynamic build, or a .tar.gz
# of the self-contained binary from the static build (AVX_REPORT_STATIC=ON).
# Both hold the binary, its manual page and its licence; the libraries and
# their headers are for cmake --install.
set(CPACK_PACKAGE_NAME avx-report)
set(CPACK_PACKAGE_VENDOR "The avx_report authors")
set(CPACK_PACKAGE_CONTACT "The avx_report authors <avx-report@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tell whether this x86 machine can run AVX and AVX2 code")
set(CPACK_PACKAGE_DESCRIPTION "avx_report asks the processor (CPUID) and the operating system (XCR0)
whether AVX and AVX2 code can run on this machine, in three independent
ways, and prints every answer. When AVX2 is reported, it runs an AVX2
kernel to prove it.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

if(AVX_REPORT_STATIC)
  set(CPACK_COMPONENTS_ALL report licence)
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
  # Dependencies as dpkg-shlibdeps reads them off the binary itself.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # A Debian package carries its licence as /usr/share/doc/<package>/copyright
  # and a changelog beside it; neither belongs in a plain install.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
  string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
  string(REGEX REPLACE "\n([^\n])" "\n \\1" license_text "${license_text}")
  set(license_text " ${license_text}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright
    @ONLY)
  set(debian_changelog ${PROJECT_BINARY_DIR}/debian/changelog.gz)
  add_custom_command(OUTPUT ${debian_changelog}
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/cmake/debian/changelog > ${debian_changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog VERBATIM)
  add_custom_target(avx_report_debian_changelog ALL DEPENDS ${debian_changelog})
  install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${debian_changelog}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/avx-report COMPONENT debian EXCLUDE_FROM_ALL)
  set(CPACK_COMPONENTS_ALL report debian)
endif()

include(CPack)
