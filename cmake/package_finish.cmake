# Run by cpack on the packages it made (CPACK_POST_BUILD_SCRIPTS): each is
# rewritten so that it is the same whoever builds it, on whatever file
# system (cmake/package_normalize.py says how).
if(NOT CPACK_AVX_REPORT_PYTHON)
  message(FATAL_ERROR "no python3 to finish the packages with (Debian: python3)")
endif()
execute_process(COMMAND "${CPACK_AVX_REPORT_PYTHON}" "${CPACK_AVX_REPORT_NORMALIZE}"
  ${CPACK_PACKAGE_FILES} COMMAND_ERROR_IS_FATAL ANY)
