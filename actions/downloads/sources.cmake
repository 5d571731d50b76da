# Sources, libraries and tests of this group: the site tags of gather URLs, the sources of a
# job's downloads and their URL forms, the structured message writer, and the itemized
# availability request and answer formats.
list(APPEND ORV_ACTIONS_DOWNLOADS_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/gather_url_info.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/download_configuration.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/message_writer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/download_request.cpp
)
list(APPEND ORV_ACTIONS_DOWNLOADS_LIBS orv_files orv_crypto orv_net_http orv_sites_registry)
orv_add_test(actions_downloads_gather_url_info_test SOURCES gather_url_info_test.cpp
  LIBS orv_actions_downloads)
orv_add_test(actions_downloads_download_configuration_test SOURCES download_configuration_test.cpp
  LIBS orv_actions_downloads)
orv_add_test(actions_downloads_message_writer_test SOURCES message_writer_test.cpp
  LIBS orv_actions_downloads)
orv_add_test(actions_downloads_download_request_test SOURCES download_request_test.cpp
  LIBS orv_actions_downloads orv_net_test_support LABELS network)
