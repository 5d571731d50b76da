# The query co-process, the tools' evaluation context and options, and the content items
# read from the site database.
list(APPEND ORV_QUERY_TOOLS_SOURCES
  coprocess.cpp
  vantel_options.cpp
  vantel_eval_context.cpp
  pragle_list.cpp)
list(APPEND ORV_QUERY_TOOLS_LIBS
  orv_content_evaluation orv_inspectors_agent orv_sites_transcoding orv_settings)

# Their tests are in query_tools_test (CMakeLists.txt).
list(APPEND ORV_QUERY_TOOLS_TESTS coprocess_test.cpp vantel_eval_context_test.cpp
  pragle_list_test.cpp vantel_options_test.cpp)
orv_add_test(query_tools_coprocess_harness_test
  SOURCES coprocess_harness_test.cpp
  LIBS orv_test_support
  DEFINITIONS VANTEL_PATH="$<TARGET_FILE:vantel>"
              COPROCESS_HARNESS="${PROJECT_SOURCE_DIR}/testing/programs/coprocess_harness.py"
              COPROCESS_LONG_CHAINS="${PROJECT_SOURCE_DIR}/testing/programs/coprocess_long_chains.py")
if(TARGET query_tools_coprocess_harness_test)
  add_dependencies(query_tools_coprocess_harness_test vantel)
endif()
# The harness's own report of a failed check.
add_test(NAME query_tools_coprocess_harness_report_test
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/testing/programs/coprocess_harness_test.py)
set_tests_properties(query_tools_coprocess_harness_report_test PROPERTIES TIMEOUT 60)
