# The main-module utilities, client reset, client authentication set-up and the
# configuration of the background workers.
list(APPEND ORV_AGENT_SERVICE_SOURCES
  main_utilities.cpp client_reset.cpp client_authentication_setup.cpp
  worker_configuration.cpp)
