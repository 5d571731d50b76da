# Sources, libraries and tests of this group: the header fields of action messages, the
# decoding of their secure parameters, their parts and the action locks.
list(APPEND ORV_ACTIONS_ENGINE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/action_group_headers.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/secure_parameters.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/agent_transform.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/action_message.cpp
)
list(APPEND ORV_ACTIONS_ENGINE_LIBS orv_settings orv_sites_mime orv_sites_registry orv_files
  orv_sites_filelist orv_content_evaluation)
orv_add_test(actions_engine_group_headers_test SOURCES action_group_headers_test.cpp
  LIBS orv_actions_engine)
orv_add_test(actions_engine_parameters_test SOURCES action_parameters_test.cpp
  LIBS orv_actions_engine orv_crypto_test_support)
orv_add_test(actions_engine_agent_transform_test SOURCES agent_transform_test.cpp
  LIBS orv_actions_engine orv_crypto_test_support)
orv_add_test(actions_engine_message_test SOURCES action_message_test.cpp
  LIBS orv_actions_engine)
