# Sources of this group (appended to ORV_SITES_GATHER_SOURCES) and its tests.
list(APPEND ORV_SITES_GATHER_SOURCES
  site_relevance.cpp
  gather_sync.cpp
)

# Site relevance under the agent's evaluation context, site revocation lists against the
# example deployment's lists, and the random query of the directory request.
orv_add_test(sites_gather_site_relevance_test SOURCES site_relevance_test.cpp
  LIBS orv_sites_gather orv_crypto_test_support orv_site_test_support orv_test_relevance
  FIXTURES example_deployment)

# The synchronisation against the test relay: new, unchanged and changed sites, refused
# lists, a lost list, the directory's bound, and runs killed with SIGKILL.
orv_add_test(sites_gather_sync_test SOURCES gather_sync_test.cpp
  LIBS orv_sites_gather orv_site_test_support orv_relay_test_support orv_crypto_test_support
       orv_masthead_test_support
  FIXTURES masthead_fixtures)

# A re-gather of a large site against its first gather, the memory each holds at its
# most measured (the program counts operator new's blocks).
orv_add_test(sites_gather_regather_memory_test
  SOURCES regather_memory_test.cpp ${PROJECT_SOURCE_DIR}/testing/foundation/held_memory.cpp
  LIBS orv_sites_gather orv_site_test_support orv_relay_test_support orv_crypto_test_support
       orv_masthead_test_support
  FIXTURES masthead_fixtures)
