# The Python module avx_report: a ctypes wrapper of the shared library,
# installed under the prefix's Python folder (AVX_REPORT_PYTHON_DIR), which
# finds the library by its path relative to itself. Its constants are read
# off the C headers (the feature numbers' from the table of features).
set(AVX_REPORT_PYTHON_DIR lib/python3/dist-packages CACHE STRING
  "Where the Python module is installed, relative to the prefix")
file(READ ${PROJECT_SOURCE_DIR}/cpu/avx_report.h c_header)
file(READ ${PROJECT_BINARY_DIR}/include/avx_report/feature_numbers.h feature_numbers)
string(APPEND c_header "${feature_numbers}")
string(REGEX MATCHALL "#define AVX_REPORT_(CPU_HAS|FEATURE|HASWELL_STAGE)_[A-Z0-9_]+ [0-9a-fx]+"
  definitions "${c_header}")
set(CONSTANTS "")
foreach(definition IN LISTS definitions)
  string(REGEX REPLACE "#define AVX_REPORT_([A-Z0-9_]+) ([0-9a-fx]+)" "\\1 = \\2" constant
    "${definition}")
  string(APPEND CONSTANTS "${constant}\n")
endforeach()
if(WIN32)
  set(library_dir ${CMAKE_INSTALL_BINDIR})
  set(library_file libavx_report-${avx_report_abi_version}.dll)
else()
  set(library_dir ${CMAKE_INSTALL_LIBDIR})
  set(library_file libavx_report.so.${avx_report_abi_version})
endif()
file(RELATIVE_PATH LIBRARY_FROM_MODULE /prefix/${AVX_REPORT_PYTHON_DIR}/avx_report
  /prefix/${library_dir}/${library_file})
set(ABI_VERSION ${avx_report_abi_version})
configure_file(${PROJECT_SOURCE_DIR}/cpu/python/avx_report.py.in
  ${PROJECT_BINARY_DIR}/python/avx_report/__init__.py @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/python/avx_report/__init__.py
  DESTINATION ${AVX_REPORT_PYTHON_DIR}/avx_report COMPONENT ${python_component})
