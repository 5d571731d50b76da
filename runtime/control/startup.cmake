# Start-up checks (storage roots, the single-instance lock, write permissions) and the
# settings upgrade at the first start after an upgrade.
list(APPEND ORV_AGENT_CONTROL_SOURCES startup_checks.cpp settings_upgrade.cpp)

if(ORV_BUILD_TESTS)
  # The agent stand-in that the single-instance test starts twice.
  add_executable(single_instance_test_program single_instance_test_program.cpp)
  target_link_libraries(single_instance_test_program PRIVATE orv_agent_control)
endif()
orv_add_test(agent_control_startup_checks_test SOURCES startup_checks_test.cpp
  LIBS orv_agent_control)
if(TARGET agent_control_startup_checks_test)
  add_dependencies(agent_control_startup_checks_test single_instance_test_program)
  target_compile_definitions(agent_control_startup_checks_test PRIVATE
    ORV_SINGLE_INSTANCE_PROGRAM="$<TARGET_FILE:single_instance_test_program>")
endif()
orv_add_test(agent_control_settings_upgrade_test SOURCES settings_upgrade_test.cpp
  LIBS orv_agent_control)
