# Registration and relay-selection triggers, power save and quiet mode.
list(APPEND ORV_AGENT_SERVICE_SOURCES registration_triggers.cpp power_save.cpp quiet_mode.cpp)
orv_add_test(agent_service_registration_triggers_test SOURCES registration_triggers_test.cpp
  LIBS orv_agent_service)
orv_add_test(agent_service_quiet_mode_test SOURCES quiet_mode_test.cpp
  LIBS orv_agent_service LABELS threads)
orv_add_test(agent_service_power_save_test SOURCES power_save_test.cpp
  LIBS orv_agent_service LABELS threads)
