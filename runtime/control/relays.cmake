# Relay URLs and relay lists; the proxy configuration and the other cached settings of the
# options manager.
list(APPEND ORV_AGENT_CONTROL_SOURCES
  options_manager_relays.cpp
  options_manager_proxy.cpp)

orv_add_test(agent_control_relay_urls_test
  SOURCES options_manager_relays_test.cpp
  LIBS orv_agent_control)
orv_add_test(agent_control_proxy_settings_test
  SOURCES options_manager_proxy_test.cpp
  LIBS orv_agent_control)
