# The busy tracker and the services of the subsystems built later, as hooks their owners
# install at start-up.
list(APPEND ORV_AGENT_SERVICE_SOURCES busy_tracker.cpp neighbour_services.cpp)
orv_add_test(agent_service_core_test SOURCES busy_tracker_test.cpp neighbour_services_test.cpp
  LIBS orv_agent_service)
