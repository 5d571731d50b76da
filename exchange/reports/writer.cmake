# Sources of this group (appended to ORV_REPORTS_SOURCES) and its tests.
list(APPEND ORV_REPORTS_SOURCES
  report_sequence_data.cpp
  report_file.cpp
  report_manager.cpp
  report_measure_log.cpp
  internal/writer_lines.cpp
)
# The test build checks the report step's pending mark: where the step after a pass finds
# nothing waiting, a report built there must hold nothing (else the agent aborts, naming it).
if(ORV_BUILD_TESTS)
  set_source_files_properties(report_manager.cpp PROPERTIES
    COMPILE_DEFINITIONS ORV_REPORT_PENDING_CHECK)
endif()

orv_add_test(reports_report_sequence_data_test SOURCES report_sequence_data_test.cpp
  LIBS orv_reports)
orv_add_test(reports_report_file_test SOURCES report_file_test.cpp
  LIBS orv_reports orv_crypto_test_support)
orv_add_test(reports_report_manager_test SOURCES report_manager_test.cpp
  LIBS orv_reports orv_crypto_test_support orv_relay_test_support LABELS threads)

# The crash test of report posting runs a small agent of its own and kills it.
if(ORV_BUILD_TESTS)
  add_executable(report_kill_program ${PROJECT_SOURCE_DIR}/testing/exchange/report_kill_test_program.cpp)
  target_link_libraries(report_kill_program PRIVATE orv_reports orv_crypto_test_support)
endif()
orv_add_test(reports_report_kill_test SOURCES report_kill_test.cpp
  LIBS orv_reports orv_relay_test_support orv_settings
  DEFINITIONS REPORT_KILL_PROGRAM="$<TARGET_FILE:report_kill_program>" LABELS threads
  TIMEOUT 300)
if(TARGET reports_report_kill_test)
  add_dependencies(reports_report_kill_test report_kill_program)
endif()
orv_add_test(reports_report_end_to_end_test SOURCES report_end_to_end_test.cpp
  LIBS orv_reports orv_test_relevance orv_crypto_test_support orv_relay_test_support
       orv_agent_telemetry
  LABELS threads)

# Reports of the running agent at the test relay: the report step at its minimum interval
# over passes that find nothing new, each change still carried; report numbers that never
# repeat while the settings file cannot be written, the last one written once it can; the
# full report over a site of many message files, posted when the first pass ends.
if(ORV_BUILD_TESTS)
  orv_add_world_test_classes(reports_report_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/report_world_test.py
    ARGS $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
         ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 600 LABELS process network COST 40)
endif()

# When the running agent posts the report of a change, timed at the test relay: a change long
# after a post goes in its pass, one within the interval when the interval since the post
# ends, the reports of a gather command and of an action's end likewise, and a refused post
# is tried again when the retry timer lets it. Each class takes minutes; they run side by side.
if(ORV_BUILD_TESTS)
  orv_add_world_test_classes(reports_report_timing_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/report_timing_world_test.py
    ARGS $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
         ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 900 LABELS process network COST 40)
endif()

# Reports of the running agent after its custom site's files changed on disk in each way the
# table has, on the build's own disk and on a tmpfs below the run folder (a mount namespace of
# the test's own): a report after each change states the item as a fresh agent's look would,
# within a report interval and the shortened bound.
if(ORV_BUILD_TESTS)
  orv_add_world_test_classes(reports_disk_look_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/disk_look_world_test.py
    ARGS $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
         ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 600 LABELS process network COST 30)
endif()
