# The Python module avx_report: a ctypes wrapper of the shared library,
# installed under the prefix's Python folder (AVX_REPORT_PYTHON_DIR), which
# loads the library by its SONAME, as Debian's ctypes modules do. Its
# constants are read off the C headers (the feature numbers' from the table
# of features), its spellings of features off the table and the aliases
# (cpu/feature_aliases.h), so that it takes the names avx_explain --require
# takes. Nothing in it depends on the architecture or the prefix.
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
set(python_quote "([\"][^\"]*[\"]|nullptr)")
file(READ ${PROJECT_SOURCE_DIR}/cpu/x86_feature_table.h feature_table_text)
string(REGEX MATCHALL "\n  X\\([a-z0-9_]+, [A-Z0-9_]+, ${python_quote}, ${python_quote}, ${python_quote}, ${python_quote},"
  feature_rows "${feature_table_text}")
set(FEATURE_SPELLINGS "")
foreach(row IN LISTS feature_rows)
  string(REGEX REPLACE "^\n  X\\([a-z0-9_]+, ([A-Z0-9_]+), ${python_quote}, ${python_quote}, ${python_quote}, ${python_quote},$"
    "    (FEATURE_\\1, (\\2, \\3, \\4, \\5))," spelled "${row}")
  string(REPLACE "nullptr" "None" spelled "${spelled}")
  string(APPEND FEATURE_SPELLINGS "${spelled}\n")
endforeach()
file(READ ${PROJECT_SOURCE_DIR}/cpu/feature_aliases.h aliases_text)
string(REGEX MATCHALL "A\\(\"[a-z0-9_]+\", feature_[a-z0-9_]+, (-1|feature_[a-z0-9_]+)," alias_rows "${aliases_text}")
set(FEATURE_ALIASES "")
foreach(row IN LISTS alias_rows)
  string(REGEX REPLACE "^A\\((\"[a-z0-9_]+\"), feature_([a-z0-9_]+), (-1|feature_[a-z0-9_]+),$"
    "\\1|\\2|\\3" fields "${row}")
  string(REPLACE "|" ";" fields "${fields}")
  list(GET fields 0 spelling)
  list(GET fields 1 first)
  list(GET fields 2 second)
  string(TOUPPER "${first}" first)
  set(features "FEATURE_${first},")
  if(NOT second STREQUAL "-1")
    string(REGEX REPLACE "^feature_" "" second "${second}")
    string(TOUPPER "${second}" second)
    set(features "FEATURE_${first}, FEATURE_${second}")
  endif()
  string(APPEND FEATURE_ALIASES "    ${spelling}: (${features}),\n")
endforeach()
list(LENGTH feature_rows spelled_rows)
string(REGEX MATCH "AVX_REPORT_FEATURE_COUNT ([0-9]+)" feature_count "${feature_numbers}")
if(NOT spelled_rows EQUAL CMAKE_MATCH_1 OR FEATURE_ALIASES STREQUAL "")
  message(FATAL_ERROR "the Python module's spellings: ${spelled_rows} rows of the table of features read, "
    "${CMAKE_MATCH_1} expected, or no aliases")
endif()
set(ABI_VERSION ${avx_report_abi_version})
configure_file(${PROJECT_SOURCE_DIR}/cpu/python/avx_report.py.in
  ${PROJECT_BINARY_DIR}/python/avx_report/__init__.py @ONLY)
# The package as installed, in the build too (for the tests, uninstalled),
# and beside it what pip needs to install it into a venv.
foreach(file __main__.py py.typed)
  configure_file(${PROJECT_SOURCE_DIR}/cpu/python/${file} ${PROJECT_BINARY_DIR}/python/avx_report/${file}
    COPYONLY)
endforeach()
foreach(file pyproject.toml build_backend.py)
  configure_file(${PROJECT_SOURCE_DIR}/cpu/python/${file}.in ${PROJECT_BINARY_DIR}/python/${file} @ONLY)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/python/avx_report/__init__.py
  ${PROJECT_BINARY_DIR}/python/avx_report/__main__.py ${PROJECT_BINARY_DIR}/python/avx_report/py.typed
  DESTINATION ${AVX_REPORT_PYTHON_DIR}/avx_report COMPONENT ${python_component})
# And its metadata, as the wheel has it (but top_level.txt, which names
# nothing a Python of today reads), so that importlib.metadata knows the
# installed module: written by the build backend's own hook.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(python_dist_info avx_report-${PROJECT_VERSION}.dist-info)
set(python_metadata_dir ${PROJECT_BINARY_DIR}/python-metadata)
add_custom_command(OUTPUT ${python_metadata_dir}/${python_dist_info}/METADATA
  COMMAND ${Python3_EXECUTABLE} -B -c
    "import sys; sys.path.insert(0, sys.argv[1]); import build_backend; build_backend.prepare_metadata_for_build_wheel(sys.argv[2])"
    ${PROJECT_BINARY_DIR}/python ${python_metadata_dir}
  DEPENDS ${PROJECT_BINARY_DIR}/python/build_backend.py VERBATIM)
add_custom_target(avx_report_python_metadata ALL DEPENDS ${python_metadata_dir}/${python_dist_info}/METADATA)
install(DIRECTORY ${python_metadata_dir}/${python_dist_info} DESTINATION ${AVX_REPORT_PYTHON_DIR}
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
    WORLD_EXECUTE
  COMPONENT ${python_component} PATTERN top_level.txt EXCLUDE)
