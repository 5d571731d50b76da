# The agent's own evaluation context: every operation through which the action script's
# commands reach the running agent.
list(APPEND ORV_ACTIONS_ENGINE_SOURCES
  client_evaluation_context.cpp
  setting_line.cpp
)
list(APPEND ORV_ACTIONS_ENGINE_LIBS
  orv_content_evaluation orv_trust_masthead orv_sites_registry orv_sites_transcoding
  orv_inspectors_system orv_settings orv_crypto orv_reports orv_net_relay)
orv_add_test(actions_engine_context_test SOURCES client_evaluation_context_test.cpp
  LIBS orv_actions_engine orv_relevance_types)
orv_add_test(actions_engine_certificate_refresh_test SOURCES client_certificate_refresh_test.cpp
  LIBS orv_actions_engine orv_relay_test_support orv_crypto_test_support orv_masthead_test_support
  FIXTURES masthead_fixtures LABELS threads)
orv_add_test(actions_engine_quarantine_notice_test SOURCES quarantine_notice_test.cpp
  LIBS orv_actions_engine orv_relay_test_support orv_crypto_test_support LABELS threads)
orv_add_test(actions_engine_subscribe_test SOURCES subscribe_command_test.cpp
  LIBS orv_actions_engine orv_masthead_test_support FIXTURES masthead_fixtures)
