# The real-time queries: records and codecs, the signed query message, the query report,
# formatted text, the query manager with its co-process, and the inert agent-to-agent server.
orv_add_library(orv_agent_queries
  SOURCES query_records.cpp formatted_text.cpp query_message.cpp query_report.cpp
          query_manager.cpp agent_to_agent.cpp a2a_messages.cpp a2a_session.cpp
  LIBS orv_actions_engine)

if(ORV_BUILD_TESTS)
  # The agent as a real process answering the test relay's queries through `vantel -qc`.
  orv_add_world_test_classes(agent_queries_query_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/query_world_test.py
    ARGS $<TARGET_FILE:ORVClient> $<TARGET_FILE:vantel>
         ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 600 LABELS process network COST 40)
endif()

orv_add_test(agent_queries_query_records_test SOURCES query_records_test.cpp
  LIBS orv_agent_queries)
orv_add_test(agent_queries_formatted_text_test SOURCES formatted_text_test.cpp
  LIBS orv_agent_queries)
orv_add_test(agent_queries_query_message_test SOURCES query_message_test.cpp
  LIBS orv_agent_queries orv_crypto_test_support orv_masthead_test_support
  FIXTURES masthead_fixtures)
orv_add_test(agent_queries_query_report_test SOURCES query_report_test.cpp
  LIBS orv_agent_queries orv_crypto_test_support orv_relay_test_support LABELS network)
orv_add_test(agent_queries_query_coprocess_test SOURCES query_coprocess_test.cpp
  LIBS orv_agent_queries LABELS "process;threads"
  DEFINITIONS VANTEL_PATH="$<TARGET_FILE:vantel>")
if(TARGET agent_queries_query_coprocess_test)
  add_dependencies(agent_queries_query_coprocess_test vantel)
endif()
orv_add_test(agent_queries_agent_to_agent_test SOURCES agent_to_agent_test.cpp
  LIBS orv_agent_queries)
orv_add_test(agent_queries_client_query_test SOURCES client_query_test.cpp
  LIBS orv_agent_queries orv_inspectors_processes LABELS threads)

# The agent-to-agent messages read and written as pure code.
orv_add_test(agent_queries_a2a_messages_test SOURCES a2a_messages_test.cpp
  LIBS orv_agent_queries)

# The handshake, its certificate checks and the sealed messages, against openssl as the peer.
orv_add_test(agent_queries_a2a_session_test SOURCES a2a_session_test.cpp
  LIBS orv_agent_queries orv_crypto_test_support orv_masthead_test_support
  FIXTURES masthead_fixtures)
