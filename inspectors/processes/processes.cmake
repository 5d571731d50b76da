# Sources, registrations and tests of this group.

# Running and recent applications of the process table.
list(APPEND ORV_INSPECTORS_PROCESSES_SOURCES applications.cpp)
list(APPEND ORV_INSPECTORS_PROCESSES_REGISTRATIONS applications_registration.cpp)

# Processes of /proc: names, ids, users, image files, command lines, environments.
list(APPEND ORV_INSPECTORS_PROCESSES_SOURCES process.cpp)
list(APPEND ORV_INSPECTORS_PROCESSES_REGISTRATIONS process_registration.cpp)

# Real children of the test with known command lines and environments, against ps(1) and
# /proc/<pid>/environ.
orv_add_test(inspectors_processes_expressions_test SOURCES process_expressions_test.cpp
  LIBS orv_inspectors_processes orv_test_relevance orv_test_support)
# The process table over the test's own children, through the evaluation context.
orv_add_test(inspectors_processes_applications_test SOURCES applications_test.cpp
  LIBS orv_inspectors_processes orv_content_evaluation orv_test_relevance orv_test_support)

# The real vantel over the environments of other users' processes, as root and as nobody,
# under every locale.
if(ORV_BUILD_TESTS)
  add_test(NAME inspectors_processes_environment_world_test
    COMMAND ${ORV_PRIVATE_HOME} python3 ${CMAKE_CURRENT_SOURCE_DIR}/process_environment_world_test.py
      $<TARGET_FILE:vantel> ${PROJECT_SOURCE_DIR})
  set_tests_properties(inspectors_processes_environment_world_test
    PROPERTIES TIMEOUT 300 LABELS "process")
endif()
