# The running agent as the engine's host: the message index, notations, sites, reports,
# the restart seam and the download manager, over the agent's real services.
list(APPEND ORV_ACTIONS_ENGINE_SOURCES agent_engine_host.cpp agent_action_engine.cpp)
list(APPEND ORV_ACTIONS_ENGINE_LIBS orv_actions_downloads orv_reports orv_net_relay orv_ui_agent)

orv_add_test(actions_engine_agent_engine_host_test SOURCES agent_engine_host_test.cpp
  LIBS orv_actions_engine)

if(ORV_BUILD_TESTS)
  # Signs an action message with the attribute that authorizes actions, for the action tests.
  add_executable(action_world_test_signer action_world_test_signer.cpp)
  target_link_libraries(action_world_test_signer PRIVATE orv_crypto orv_crypto_test_support GTest::gtest)
  # The agent as a real process taking actions from the test relay's site.
  orv_add_world_test_classes(actions_engine_action_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/action_world_test.py
    ARGS $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
         ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 600 LABELS process network COST 45)
  # The action history's writes failing under the real agent (a preloaded library fails
  # them): a start it could not keep, a history it could not open at the start.
  orv_add_world_test_classes(actions_engine_history_faults_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/history_faults_world_test.py
    ARGS $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
         ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
         $<TARGET_FILE:orv_file_faults_preload>
    TIMEOUT 600 LABELS process network COST 40)
  # The retry a failed run owes, a minute after its start, taken once the site database was
  # lost while the agent was stopped within the delay (long: the delay passes in real time).
  orv_add_world_test_classes(actions_engine_restored_retry_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/restored_retry_world_test.py
    ARGS $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
         ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 600 LABELS long process network COST 150)
  # The action history lost while a run waits, and an end it never took, across a kill of
  # the real agent: no run is started twice, and a site made anew decides as the kept one.
  orv_add_world_test_classes(actions_engine_history_loss_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/history_loss_world_test.py
    ARGS $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
         ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 600 LABELS process network COST 60)
  # Actions that read the current time: constraints, dated settings, retry delays.
  orv_add_world_test_classes(actions_engine_action_time_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/action_time_world_test.py
    ARGS $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
         ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 600 LABELS process network COST 35)
endif()
