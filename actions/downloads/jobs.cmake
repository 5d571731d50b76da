# Sources, libraries and tests of this group.
list(APPEND ORV_ACTIONS_DOWNLOADS_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/job_thread.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/download_manager.cpp)
list(APPEND ORV_ACTIONS_DOWNLOADS_LIBS orv_net_http orv_trust orv_settings
  orv_base_services orv_crypto orv_agent_control)
