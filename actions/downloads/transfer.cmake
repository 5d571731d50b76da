# Sources, libraries and tests of this group: the job retry state, the job folder files and
# the restartable HTTP transfer.
list(APPEND ORV_ACTIONS_DOWNLOADS_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/job_retry_state.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/job_folder_files.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/http_restartable_handler.cpp
)
list(APPEND ORV_ACTIONS_DOWNLOADS_LIBS orv_files orv_crypto orv_net_http orv_agent_control)
orv_add_test(actions_downloads_job_retry_state_test SOURCES job_retry_state_test.cpp
  LIBS orv_actions_downloads)
orv_add_test(actions_downloads_job_folder_files_test SOURCES job_folder_files_test.cpp
  LIBS orv_actions_downloads orv_crypto_test_support LABELS processes)
orv_add_test(actions_downloads_http_restartable_handler_test
  SOURCES http_restartable_handler_test.cpp
  LIBS orv_actions_downloads orv_crypto_test_support orv_relay_test_support LABELS network)
orv_add_test(actions_downloads_job_transfer_faults_test SOURCES job_transfer_faults_test.cpp
  LIBS orv_actions_downloads orv_crypto_test_support orv_relay_test_support LABELS network
  TIMEOUT 300)
