# The shared library's functions (cpu/abi/functions.txt) as the build needs
# them: the version script, a node for each version of the ABI, each
# inheriting the one before; and the runtime package's symbols file
# (cpu/libavx-reportN.symbols), which debian/rules hands to dpkg-gensymbols.
# Runs as a script too (cmake -DPROJECT_SOURCE_DIR=... -DPROJECT_BINARY_DIR=...
# -Davx_report_abi_version=N -P), for the test of what it makes.
set(abi_functions_file ${PROJECT_SOURCE_DIR}/cpu/abi/functions.txt)
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.20)
else()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${abi_functions_file})
endif()
file(STRINGS ${abi_functions_file} abi_lines REGEX "^avx_report_")
set(abi_nodes "")
set(symbols_lines "")
foreach(line IN LISTS abi_lines)
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(GET fields 0 function)
  list(GET fields 1 node)
  list(GET fields 2 minimum)
  if(NOT node MATCHES "^AVX_REPORT_[0-9]+\\.[0-9]+$" OR NOT minimum MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "${abi_functions_file}: '${line}' names no node or version")
  endif()
  if(NOT node IN_LIST abi_nodes)
    list(APPEND abi_nodes ${node})
    string(APPEND symbols_lines " ${node}@${node} ${minimum}\n")
  endif()
  string(APPEND abi_node_functions_${node} "    ${function};\n")
  string(APPEND symbols_lines " ${function}@${node} ${minimum}\n")
endforeach()
set(version_script_text "/* Made from cpu/abi/functions.txt by cmake/abi_functions.cmake. */\n")
set(previous_node "")
foreach(node IN LISTS abi_nodes)
  set(local_part "")
  if(previous_node STREQUAL "")
    set(local_part "  local:\n    *;\n")
  endif()
  string(APPEND version_script_text
    "${node} {\n  global:\n${abi_node_functions_${node}}${local_part}} ${previous_node};\n")
  set(previous_node ${node})
endforeach()
string(REPLACE " ;\n" ";\n" version_script_text "${version_script_text}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/cpu/libavx_report.map CONTENT "${version_script_text}")
set(runtime_package libavx-report${avx_report_abi_version})
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/cpu/${runtime_package}.symbols CONTENT
"libavx_report.so.${avx_report_abi_version} ${runtime_package} #MINVER#
* Build-Depends-Package: libavx-report-dev
${symbols_lines}")
set(avx_report_version_script ${PROJECT_BINARY_DIR}/cpu/libavx_report.map)
