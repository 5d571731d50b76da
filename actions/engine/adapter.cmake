# Sources, libraries and tests of this group: the engine's download jobs and the
# extraction's download relations over the agent's download manager.
list(APPEND ORV_ACTIONS_ENGINE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client_download_jobs.cpp)
list(APPEND ORV_ACTIONS_ENGINE_LIBS orv_actions_downloads)
orv_add_test(actions_engine_client_download_jobs_test SOURCES client_download_jobs_test.cpp
  LIBS orv_actions_engine orv_relay_test_support LABELS network TIMEOUT 300)
