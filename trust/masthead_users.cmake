# The trust parts that read the action-site masthead, in a library of their own above the
# masthead reader (sites/masthead), which itself stands on orv_trust: the FIPS mode choice and
# the start-up entry that applies it (crypto/fips_refresh.cpp, the crypto layer's part that
# needs the choice), the report encryption certificate, and client authentication (its key
# storage, trusted certificates and certificate answers).
orv_add_library(orv_trust_masthead
  SOURCES
    fips_mode_choice.cpp
    ${PROJECT_SOURCE_DIR}/crypto/fips_refresh.cpp
    encryption_certificate.cpp
    client_authentication.cpp
  LIBS orv_sites_masthead orv_settings)

# Each FIPS scenario starts the crypto library in a child process of its own.
orv_add_test(trust_fips_mode_test
  SOURCES
    fips_mode_choice_test.cpp
    ${PROJECT_SOURCE_DIR}/crypto/fips_refresh_test.cpp
  LIBS orv_trust_masthead orv_masthead_test_support
  FIXTURES masthead_fixtures)

# The refresh as the query tools link it.
orv_add_test(trust_fips_mode_query_tool_test
  SOURCES
    ${PROJECT_SOURCE_DIR}/crypto/fips_refresh_query_tool_test.cpp
  LIBS orv_trust_masthead orv_masthead_test_support)
if(TARGET trust_fips_mode_query_tool_test)
  target_sources(trust_fips_mode_query_tool_test PRIVATE $<TARGET_OBJECTS:orv_settings_query_variant>)
endif()

# Over the example deployment and its masthead fixtures.
orv_add_test(trust_masthead_users_test
  SOURCES
    encryption_certificate_test.cpp
    client_authentication_test.cpp
  LIBS orv_trust_masthead orv_masthead_test_support orv_trust_test_support
  FIXTURES masthead_fixtures)
