# cmake --install: the report with its manual page (component report), its
# licence (component licence), and the two libraries with their headers and
# a package config for find_package(avx_report CONFIG COMPONENTS cpu convert)
# (component development).
include(CMakePackageConfigHelpers)

install(TARGETS avx_report RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT report)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)
if(NOT WIN32)
  # Compressed as distributions ship manual pages; -n keeps the build reproducible.
  set(manual_page ${PROJECT_BINARY_DIR}/avx_report.1.gz)
  add_custom_command(OUTPUT ${manual_page}
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/docs/avx_report.1 > ${manual_page}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/avx_report.1 VERBATIM)
  add_custom_target(avx_report_manual_page ALL DEPENDS ${manual_page})
  install(FILES ${manual_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT report)
endif()

install(TARGETS avx_report_cpu avx_report_convert EXPORT avx_report_targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/avx_report)
install(EXPORT avx_report_targets NAMESPACE avx_report:: DESTINATION ${package_dir}
  FILE avx_report-targets.cmake COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/avx_report-config.cmake.in
  ${PROJECT_BINARY_DIR}/avx_report-config.cmake INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/avx_report-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/avx_report-config.cmake
  ${PROJECT_BINARY_DIR}/avx_report-config-version.cmake DESTINATION ${package_dir}
  COMPONENT development)
include(cmake/packaging.cmake)
