# The peer download cache in the running agent: three ORVClient processes in network
# namespaces of the test's own (root needed; skipped elsewhere, failed under CI), one
# fetching an action's file from the test relay and the others from its file server; and
# one whose failing prefetch plug-in follows the hand-off of its files to the cache. The
# namespaces are named after the test's process: it runs beside any other test.
if(ORV_BUILD_TESTS)
  add_test(NAME agent_program_peer_cache_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/peer_cache_world_test.py
            $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
            ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR})
  set_tests_properties(agent_program_peer_cache_world_test PROPERTIES TIMEOUT 900
    LABELS "process;network" COST 40)
endif()

# The cache's lines in the agent's diagnostic log, from the main thread and from others.
orv_add_test(agent_program_kestrin_startup_test SOURCES kestrin_startup_test.cpp
  LIBS orv_agent_program)

# The file server under two hundred clients without an agent certificate, and under four
# hundred with agent certificates dripping their request lines: a peer is still served at
# once, at little cost, with bounded descriptors, the places of holders that have closed
# come free at once, and the memory comes back after the flood (root needed, as above). The test reads its agent's memory with the sanitizers in mind.
if(ORV_BUILD_TESTS)
  add_test(NAME agent_program_file_server_flood_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/file_server_flood_world_test.py
            $<TARGET_FILE:ORVClient> ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR})
  set_tests_properties(agent_program_file_server_flood_world_test PROPERTIES TIMEOUT 900
    LABELS "process;network" COST 40 ENVIRONMENT "ORV_SANITIZE=${ORV_SANITIZE}")
endif()

# The file server against every kind of client that holds its connections (idle, half-closed,
# trickling a handshake, TLS without a certificate, with one other peer's certificate, with
# twenty, a mix), two hundred at a time from a peer's own address, on loopback only: two
# peers with certificates of their own, one at the holders' address, are served within a
# second while they hold and after they have gone; the fetch times are printed as a table.
if(ORV_BUILD_TESTS)
  add_test(NAME agent_program_file_server_holders_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/file_server_holders_world_test.py
            $<TARGET_FILE:ORVClient> ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR})
  set_tests_properties(agent_program_file_server_holders_world_test PROPERTIES TIMEOUT 600
    LABELS "process;network" COST 30)
endif()

# The file server under two hundred clients from its real peers' own address that change
# kind every period of 0.5, 1, 3 and 10 s, all together or each its own (fifty peers'
# certificates dripping, idle, TLS without a certificate, a slow hello, another certificate
# dripping), on loopback only: three peers with certificates of their own, two at that
# address, each fetching once a second, are every one answered, nearly all within a second
# beyond the same fetches without the flood, counted in the agent's own time (less what a
# loaded machine kept its serving thread waiting for a processor); the fetch figures are
# printed.
if(ORV_BUILD_TESTS)
  add_test(NAME agent_program_file_server_changing_flood_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/file_server_changing_flood_world_test.py
            $<TARGET_FILE:ORVClient> ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR})
  set_tests_properties(agent_program_file_server_changing_flood_world_test PROPERTIES
    TIMEOUT 600 LABELS "process;network" COST 30)
endif()
