# The offer manager's view of the message index: offer messages, their headers, actions and
# scripts.
list(APPEND ORV_ACTIONS_ENGINE_SOURCES pelm_offer_source.cpp)
list(APPEND ORV_ACTIONS_ENGINE_LIBS orv_ui_agent orv_agent_telemetry)

orv_add_test(actions_engine_pelm_offer_source_test SOURCES pelm_offer_source_test.cpp
  LIBS orv_actions_engine)
