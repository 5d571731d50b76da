# Sources, libraries and tests of this group: the list of actions waiting for downloads,
# the action file signature checks and the download gate.
list(APPEND ORV_ACTIONS_ENGINE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/pending_list.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/action_signature.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/download_gating.cpp
)
orv_add_test(actions_engine_pending_list_test SOURCES pending_list_test.cpp
  LIBS orv_actions_engine)
list(APPEND ORV_ACTIONS_ENGINE_LIBS orv_sites_filelist orv_sites_registry orv_trust orv_crypto orv_settings)
orv_add_test(actions_engine_action_signature_test SOURCES action_signature_test.cpp
  LIBS orv_actions_engine orv_masthead_test_support FIXTURES masthead_fixtures)
orv_add_test(actions_engine_download_gating_test SOURCES download_gating_test.cpp
  LIBS orv_actions_engine orv_crypto_test_support)
