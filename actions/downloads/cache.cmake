# Sources, libraries and tests of this group: the download caches and hash checks, the
# client download manager's jobs and status, the relay's availability answers and the
# utility marks of a running action's list.
list(APPEND ORV_ACTIONS_DOWNLOADS_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/download_cache.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/client_download_jobs.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/download_list_marks.cpp
)
list(APPEND ORV_ACTIONS_DOWNLOADS_LIBS orv_files orv_crypto orv_settings orv_agent_control
  orv_net_http)
# The caches on a temporary agent folder; jobs against the test relay on loopback.
orv_add_test(actions_downloads_cache_test SOURCES download_cache_test.cpp
  LIBS orv_actions_downloads orv_relay_test_support LABELS network TIMEOUT 300)
orv_add_test(actions_downloads_client_jobs_test SOURCES client_download_jobs_test.cpp
  LIBS orv_actions_downloads orv_relay_test_support LABELS network TIMEOUT 300)
