# Command-line verbs, unattended enrollment and the console helpers of command-line programs.
list(APPEND ORV_AGENT_PROGRAM_SOURCES
  command_line_verbs.cpp
  console_helpers.cpp
  enrollment_verbs.cpp
  internal/settings_file_apply.cpp)

if(ORV_BUILD_TESTS)
  # A stand-in for the agent executable that only runs the verbs, for the verbs' tests.
  add_executable(command_line_verbs_test_program
    ${PROJECT_SOURCE_DIR}/testing/agent/command_line_verbs_test_program.cpp)
  target_link_libraries(command_line_verbs_test_program PRIVATE orv_agent_program)
  set_target_properties(command_line_verbs_test_program PROPERTIES ORV_RUN_AS_ANOTHER_USER TRUE)
endif()

orv_add_test(agent_program_command_line_verbs_test SOURCES command_line_verbs_test.cpp
  LIBS orv_agent_program orv_relay_test_support orv_crypto_test_support orv_masthead_test_support
  FIXTURES masthead_fixtures LABELS threads LINK_OPTIONS -lutil
  DEFINITIONS VERBS_TEST_PROGRAM="$<TARGET_FILE:command_line_verbs_test_program>")
if(TARGET agent_program_command_line_verbs_test)
  add_dependencies(agent_program_command_line_verbs_test command_line_verbs_test_program)
endif()

orv_add_test(agent_program_enrollment_verbs_test SOURCES enrollment_verbs_test.cpp
  LIBS orv_agent_program orv_relay_test_support orv_crypto_test_support orv_masthead_test_support
  FIXTURES masthead_fixtures LABELS threads)

orv_add_test(agent_program_console_helpers_test SOURCES console_helpers_test.cpp
  LIBS orv_agent_program)

orv_add_test(agent_program_command_line_verbs_hooks_test SOURCES command_line_verbs_hooks_test.cpp
  LIBS orv_agent_program orv_site_test_support orv_masthead_test_support FIXTURES masthead_fixtures)
