# Site and masthead initialization at start-up, sites from mastheads, the action-site
# masthead's settings and the user-interface notification hooks.
list(APPEND ORV_AGENT_SERVICE_SOURCES
  site_initialization.cpp masthead_sites.cpp action_site_masthead.cpp ui_connect.cpp)
