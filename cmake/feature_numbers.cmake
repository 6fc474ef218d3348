# The C interface's feature numbers, AVX_REPORT_FEATURE_<ID>, from the one
# table of features (cpu/x86_feature_table.h): each row's place, from 0, in
# include/avx_report/feature_numbers.h, which avx_report.h includes. Read
# again whenever the table changes.
set(feature_table ${PROJECT_SOURCE_DIR}/cpu/x86_feature_table.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${feature_table})
file(READ ${feature_table} feature_table_text)
string(REGEX MATCHALL "\n  X\\([a-z0-9_]+, [A-Z0-9_]+," feature_rows "${feature_table_text}")
set(FEATURE_DEFINES "")
set(feature_number 0)
foreach(row IN LISTS feature_rows)
  string(REGEX REPLACE "^\n  X\\([a-z0-9_]+, ([A-Z0-9_]+),$" "\\1" feature_id "${row}")
  string(APPEND FEATURE_DEFINES "#define AVX_REPORT_FEATURE_${feature_id} ${feature_number}\n")
  math(EXPR feature_number "${feature_number} + 1")
endforeach()
string(APPEND FEATURE_DEFINES "#define AVX_REPORT_FEATURE_COUNT ${feature_number}\n")
configure_file(${PROJECT_SOURCE_DIR}/cpu/feature_numbers.h.in
  ${PROJECT_BINARY_DIR}/include/avx_report/feature_numbers.h @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/include/avx_report/feature_numbers.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/avx_report COMPONENT development)
