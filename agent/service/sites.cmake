# Site and masthead initialization at start-up, sites from mastheads, the action-site
# masthead's settings and the user-interface notification hooks.
list(APPEND ORV_AGENT_SERVICE_SOURCES
  site_initialization.cpp masthead_sites.cpp action_site_masthead.cpp ui_connect.cpp)

# Start-up over a real storage folder and settings root with the example deployment's
# mastheads: fresh and saved sites, refused mastheads, the allow-list file, custom,
# operator and mailbox sites, the revocation file.
orv_add_test(agent_service_site_initialization_test SOURCES site_initialization_test.cpp
  LIBS orv_agent_service orv_masthead_test_support orv_site_test_support
  FIXTURES masthead_fixtures)

# Sites from mastheads (action, operator, custom and mailbox sites), the action-site
# masthead's acceptance and settings, and the UI notification hooks, in process.
orv_add_test(agent_service_masthead_sites_test SOURCES masthead_sites_test.cpp
  LIBS orv_agent_service orv_masthead_test_support FIXTURES masthead_fixtures)
