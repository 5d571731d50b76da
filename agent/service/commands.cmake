# Control commands and command polling: the filter of notified commands, the command poll.
list(APPEND ORV_AGENT_SERVICE_SOURCES control_command_services.cpp command_polling.cpp
  command_query_lines.cpp)
orv_add_test(agent_service_command_polling_test SOURCES command_polling_test.cpp
  LIBS orv_agent_service orv_relay_test_support orv_crypto_test_support LABELS network)
orv_add_test(agent_service_control_command_services_test SOURCES control_command_services_test.cpp
  LIBS orv_agent_service)
