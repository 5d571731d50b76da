# Gather scheduling (GatherManager) and the action-site checks the gatherer asks for.
list(APPEND ORV_AGENT_SERVICE_SOURCES gather_manager.cpp action_site_checks.cpp)
