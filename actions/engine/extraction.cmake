# Sources, libraries and tests of this group: the agent's own walk of an action script for
# its download list, and the prefetch plug-ins it runs.
list(APPEND ORV_ACTIONS_ENGINE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/prefetch_plugins.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/client_mirror_download_action_parser.cpp
)
list(APPEND ORV_ACTIONS_ENGINE_LIBS orv_crypto orv_settings)
orv_add_test(actions_engine_prefetch_plugins_test SOURCES prefetch_plugins_test.cpp
  LIBS orv_actions_engine orv_crypto_test_support LABELS processes)
orv_add_test(actions_engine_client_extraction_test SOURCES client_mirror_download_action_parser_test.cpp
  LIBS orv_actions_engine orv_relevance_types orv_crypto_test_support LABELS processes)
