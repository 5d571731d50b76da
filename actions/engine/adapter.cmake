# Sources, libraries and tests of this group: the engine's download jobs and the
# extraction's download relations over the agent's download manager.
list(APPEND ORV_ACTIONS_ENGINE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client_download_jobs.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/client_state_publisher.cpp)
list(APPEND ORV_ACTIONS_ENGINE_LIBS orv_actions_downloads orv_actions_peercache orv_ui_agent)
orv_add_test(actions_engine_client_download_jobs_test SOURCES client_download_jobs_test.cpp
  LIBS orv_actions_engine orv_relay_test_support LABELS network TIMEOUT 300)
orv_add_test(actions_engine_client_state_publisher_test SOURCES client_state_publisher_test.cpp
  LIBS orv_actions_engine LABELS threads)

if(ORV_BUILD_TESTS)
  # The agent as a real process fetching an action's files from the test relay: whole, cut
  # and resumed, and corrupted.
  orv_add_world_test_classes(actions_engine_action_download_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/action_download_world_test.py
    ARGS $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
         ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 600 LABELS process network COST 40)
endif()
