# Run by cpack on the packages it made (CPACK_POST_BUILD_SCRIPTS). A .deb is
# an ar archive whose members take the builder's umask, user and time: it is
# rewritten in the same member order with ar's deterministic mode (owner 0,
# mode 0644, time 0), which dpkg and lintian accept.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(members_dir "${package}.members")
  file(REMOVE_RECURSE "${members_dir}")
  file(MAKE_DIRECTORY "${members_dir}")
  execute_process(COMMAND "${CPACK_AVX_REPORT_AR}" t "${package}" OUTPUT_VARIABLE members
    COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "\n$" "" members "${members}")
  string(REPLACE "\n" ";" members "${members}")
  execute_process(COMMAND "${CPACK_AVX_REPORT_AR}" x "${package}" WORKING_DIRECTORY "${members_dir}"
    COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${package}")
  execute_process(COMMAND "${CPACK_AVX_REPORT_AR}" qcD "${package}" ${members}
    WORKING_DIRECTORY "${members_dir}" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${members_dir}")
endforeach()
