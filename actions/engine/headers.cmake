# Sources, libraries and tests of this group: the header fields of action messages.
list(APPEND ORV_ACTIONS_ENGINE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/action_group_headers.cpp
)
list(APPEND ORV_ACTIONS_ENGINE_LIBS orv_settings orv_sites_mime orv_sites_registry orv_files)
orv_add_test(actions_engine_group_headers_test SOURCES action_group_headers_test.cpp
  LIBS orv_actions_engine)
