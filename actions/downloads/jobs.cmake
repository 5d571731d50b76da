# Sources, libraries and tests of this group.
list(APPEND ORV_ACTIONS_DOWNLOADS_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/job_thread.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/download_manager.cpp)
list(APPEND ORV_ACTIONS_DOWNLOADS_LIBS orv_net_http orv_trust orv_settings
  orv_base_services orv_crypto orv_agent_control)
orv_add_test(actions_downloads_manager_test SOURCES download_manager_test.cpp
  LIBS orv_actions_downloads orv_relay_test_support)
orv_add_test(actions_downloads_job_thread_test SOURCES job_thread_test.cpp
  LIBS orv_actions_downloads orv_relay_test_support TIMEOUT 300)
