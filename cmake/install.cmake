# cmake --install: the report with its manual page (component report), its
# licence and the user's documentation, the README, the platforms page and
# the processor gallery (component
# licence), and the two libraries with their headers, a package config for
# find_package(avx_report CONFIG COMPONENTS cpu convert) and a pkg-config
# file (component development).
include(CMakePackageConfigHelpers)

set(avx_report_programs avx_report avx_explain)
install(TARGETS ${avx_report_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT report)
# A package carries no compiler's identification (.comment) in its binaries.
if(NOT WIN32)
  foreach(program IN LISTS avx_report_programs)
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
      COMMAND_ERROR_IS_FATAL ANY)" COMPONENT report)
  endforeach()
endif()
# The static build's tarball packs the report component alone (each
# component would bring a share/ of its own), so there the licence and the
# documentation belong to it.
set(docs_component licence)
if(AVX_REPORT_STATIC)
  set(docs_component report)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
  ${PROJECT_SOURCE_DIR}/docs/platforms.md ${PROJECT_SOURCE_DIR}/docs/processors.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT ${docs_component})
if(NOT WIN32)
  # Compressed as distributions ship manual pages; -n keeps the build reproducible.
  # The pages carry the project's version in their footer.
  set(manual_pages "")
  foreach(program IN LISTS avx_report_programs)
    configure_file(${PROJECT_SOURCE_DIR}/docs/${program}.1 ${PROJECT_BINARY_DIR}/man/${program}.1
      @ONLY)
    set(manual_page ${PROJECT_BINARY_DIR}/${program}.1.gz)
    add_custom_command(OUTPUT ${manual_page}
      COMMAND gzip -9 -n -c ${PROJECT_BINARY_DIR}/man/${program}.1 > ${manual_page}
      DEPENDS ${PROJECT_BINARY_DIR}/man/${program}.1 VERBATIM)
    list(APPEND manual_pages ${manual_page})
  endforeach()
  add_custom_target(avx_report_manual_pages ALL DEPENDS ${manual_pages})
  install(FILES ${manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT report)
endif()

# Installs the configured file TEMPLATE as DESTINATION/NAME, its word
# PLACEHOLDER replaced by what the install-time CMake code VALUE_CODE sets
# in `value` (the prefix, or a path under it, which is set only then). Each
# destination gets its own copy in the build, so that installs into two
# prefixes at once do not write each other's.
function(avx_report_install_filled template name destination component placeholder value_code)
  set(installed_folder "\${CMAKE_INSTALL_PREFIX}/${destination}")
  if(IS_ABSOLUTE "${destination}")
    set(installed_folder "${destination}")
  endif()
  install(CODE "
    ${value_code}
    file(READ \"${template}\" text)
    string(REPLACE ${placeholder} \"\${value}\" text \"\${text}\")
    string(MD5 destination_hash \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(filled \"${PROJECT_BINARY_DIR}/filled/\${destination_hash}/${name}\")
    file(WRITE \"\${filled}\" \"\${text}\")
    file(INSTALL DESTINATION \"${installed_folder}\" TYPE FILE
      PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES \"\${filled}\")
  " COMPONENT ${component})
endfunction()

# The systemd units (fleet/systemd/): the service that writes the facts for
# node_exporter and node-feature-discovery, its command (write-facts, in
# the package's libexec folder) and its daily timer. The service names
# write-facts and avx_explain by their installed paths, whose prefix is
# filled in at install time. Its system calls are this build's: the
# native ABI, or i386's for a 32-bit build, which may run on a 64-bit
# kernel. The static build's tarball goes wherever it is unpacked, where
# no unit could name its program, so it has none.
if(CMAKE_SYSTEM_NAME STREQUAL Linux AND NOT AVX_REPORT_STATIC)
  set(AVX_REPORT_TEXTFILE_DIR /var/lib/prometheus/node-exporter)
  set(AVX_REPORT_NFD_DIR /etc/kubernetes/node-feature-discovery/features.d)
  set(installed_prefix avx_report_installed_prefix)
  set(AVX_EXPLAIN_PATH ${installed_prefix}/${CMAKE_INSTALL_BINDIR}/avx_explain)
  set(write_facts_dir ${CMAKE_INSTALL_LIBEXECDIR}/avx-report)
  set(AVX_REPORT_WRITE_FACTS_PATH ${installed_prefix}/${write_facts_dir}/write-facts)
  set(AVX_REPORT_SYSCALL_ARCHITECTURE native)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(AVX_REPORT_SYSCALL_ARCHITECTURE x86)
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/fleet/systemd/avx-report.service.in
    ${PROJECT_BINARY_DIR}/systemd/avx-report.service.in @ONLY)
  avx_report_install_filled(${PROJECT_BINARY_DIR}/systemd/avx-report.service.in avx-report.service
    ${AVX_REPORT_SYSTEMD_UNIT_DIR} report ${installed_prefix}
    "set(value \"\${CMAKE_INSTALL_PREFIX}\")")
  install(FILES ${PROJECT_SOURCE_DIR}/fleet/systemd/avx-report.timer
    DESTINATION ${AVX_REPORT_SYSTEMD_UNIT_DIR} COMPONENT report)
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/fleet/systemd/write_facts.sh
    DESTINATION ${write_facts_dir} RENAME write-facts COMPONENT report)
endif()

install(TARGETS avx_report_cpu avx_report_convert avx_report_static EXPORT avx_report_targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
# The shared library (component runtime; its link and, on Windows, its
# import library belong to development) and the Python module beside it.
# The static build's tarball packs one component (each would bring folders
# of its own), so there they belong to the report's.
set(runtime_component runtime)
set(python_component python)
if(AVX_REPORT_STATIC)
  set(runtime_component report)
  set(python_component report)
endif()
if(AVX_REPORT_SHARED)
  install(TARGETS avx_report_shared EXPORT avx_report_targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${runtime_component}
      NAMELINK_COMPONENT development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${runtime_component}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  if(NOT WIN32)
    # The C runtime's start files bring their compiler's .comment along.
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/libavx_report.so.${PROJECT_VERSION}\"
      COMMAND_ERROR_IS_FATAL ANY)" COMPONENT ${runtime_component})
  endif()
  include(cmake/python_module.cmake)
endif()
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

# pkg-config, for builds that know the package by its .pc file alone:
# avx_report, the C interface (libavx_report.so.1, or libavx_report.a with
# --static), and avx_report_cxx, the C++ archives. Written when installed,
# as the service is: under a system prefix (/usr, /usr/local), where
# pkg-config leaves the system's own -I and -L out, with that prefix as it
# is; anywhere else relative to the file's own folder, so that the tree can
# be moved. The libraries need nothing but the C library,
# C programs included: they use no C++ runtime.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH pc_prefix_from_pcfiledir /prefix/${pc_dir} /prefix)
string(REGEX REPLACE "/$" "" pc_prefix_from_pcfiledir "${pc_prefix_from_pcfiledir}")
# MinGW's stack protector and FORTIFY functions live in libssp.
set(pc_extra_libs "")
if(WIN32)
  set(pc_extra_libs " -fstack-protector-strong")
endif()
set(pc_prefix avx_report_pc_prefix)  # filled in at install time
foreach(pc_name avx_report avx_report_cxx)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc_name}.pc.in ${PROJECT_BINARY_DIR}/${pc_name}.pc.in
    @ONLY)
  avx_report_install_filled(${PROJECT_BINARY_DIR}/${pc_name}.pc.in ${pc_name}.pc ${pc_dir} development
    avx_report_pc_prefix "
    set(value \"\${CMAKE_INSTALL_PREFIX}\")
    if(NOT value MATCHES \"^/usr(/local)?/?$\")
      set(value \"\\\${pcfiledir}/${pc_prefix_from_pcfiledir}\")
    endif()")
endforeach()

include(cmake/packaging.cmake)
