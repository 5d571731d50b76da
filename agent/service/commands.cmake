# Control commands and command polling: the filter of notified commands, the command poll.
list(APPEND ORV_AGENT_SERVICE_SOURCES control_command_services.cpp command_polling.cpp)
