# The running agent as the engine's host: the message index, notations, sites, reports,
# the restart seam and the download manager, over the agent's real services.
list(APPEND ORV_ACTIONS_ENGINE_SOURCES agent_engine_host.cpp agent_action_engine.cpp)
list(APPEND ORV_ACTIONS_ENGINE_LIBS orv_actions_downloads orv_reports orv_net_relay)
