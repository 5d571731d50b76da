# The soak test's short form (testing/agent/soak.py --short): ORVClient against the test
# relay with every fault of the soak once (relay restarts, cut and corrupted transfers, a site
# changed while gathered, a full data folder, clock jumps through the agent's seam, SIGTERM,
# SIGKILL, and SIGKILL with a report's answer sent but unread), each waited for until it
# reached the agent, then its checks (a fault that never reached the agent fails it); a failed
# run leaves its whole logs in soak-short-logs beside. The full run (30 minutes) is the same
# script without --short.
if(ORV_BUILD_TESTS)
  add_test(NAME agent_program_soak_short_test
    COMMAND python3 ${PROJECT_SOURCE_DIR}/testing/agent/soak.py
            $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
            ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR} --short
            --logs ${CMAKE_CURRENT_BINARY_DIR}/soak-short-logs)
  set_tests_properties(agent_program_soak_short_test PROPERTIES TIMEOUT 900
    LABELS "process;network;soak" COST 130)
endif()

# A start of the real agent on a full data folder (a small tmpfs of the test's own): the
# cause named on standard error, the exit status kept, no entry of the client log cut. A stop
# just after a re-gather on a full data folder, a test of its own: its two agents of 6,000
# files each take longer than the other classes together, far longer on a busy machine; the
# next start's full report leaves the relay the view of a twin agent never stopped.
if(ORV_BUILD_TESTS)
  set(full_disk_script ${CMAKE_CURRENT_SOURCE_DIR}/full_disk_world_test.py)
  orv_world_test_classes(full_disk_classes ${full_disk_script})
  list(REMOVE_ITEM full_disk_classes StoppedOnAFullDisk)
  add_test(NAME agent_program_full_disk_world_test
    COMMAND python3 ${full_disk_script} $<TARGET_FILE:ORVClient> ${ORV_EXAMPLE_DEPLOYMENT_BASE}
            ${PROJECT_SOURCE_DIR} ${full_disk_classes})
  set_tests_properties(agent_program_full_disk_world_test PROPERTIES TIMEOUT 600
    LABELS "process;network" COST 40)
  add_test(NAME agent_program_stopped_full_disk_world_test
    COMMAND python3 ${full_disk_script} $<TARGET_FILE:ORVClient> ${ORV_EXAMPLE_DEPLOYMENT_BASE}
            ${PROJECT_SOURCE_DIR} StoppedOnAFullDisk)
  set_tests_properties(agent_program_stopped_full_disk_world_test PROPERTIES TIMEOUT 1800
    LABELS "process;network" COST 300)
endif()

# A site's folder that cannot be removed (a tmpfs or a bind mount over it, an immutable file
# inside it) at the first registration's client reset, and a client key that cannot be removed
# at a later reset: what stays is named, the agent goes on.
if(ORV_BUILD_TESTS)
  add_test(NAME agent_program_mounted_site_folder_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/mounted_site_folder_world_test.py
            $<TARGET_FILE:ORVClient> ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR})
  set_tests_properties(agent_program_mounted_site_folder_world_test PROPERTIES TIMEOUT 600
    LABELS "process;network" COST 20)
endif()

# A stop during a client reset of a site of 10,000 one-item files ends the agent within the
# stopped-gather bound; the next start removes what the stopped reset left.
if(ORV_BUILD_TESTS)
  add_test(NAME agent_program_stopped_reset_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/stopped_reset_world_test.py
            $<TARGET_FILE:ORVClient> ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR})
  set_tests_properties(agent_program_stopped_reset_world_test PROPERTIES TIMEOUT 1200
    LABELS "process;network" COST 120)
endif()

# A stop just after a re-gather of 12,000 one-item files, once its report is posted, ends the
# agent within the stopped-gather bound, leaving most of the changed files' notations to the
# next start, which leaves the relay the new version's view without a full report. A stop as
# the save after the re-gather lets the merge's records go ends their removal too: the rest is
# set aside and the next start removes it.
if(ORV_BUILD_TESTS)
  add_test(NAME agent_program_stopped_after_gather_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/stopped_after_gather_world_test.py
            $<TARGET_FILE:ORVClient> ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR})
  set_tests_properties(agent_program_stopped_after_gather_world_test PROPERTIES TIMEOUT 1200
    LABELS "process;network" COST 120)
endif()

# A site of one-item files, more than the notation cache holds: a stop, and a stop cut by
# SIGKILL, lose no notation at the next start.
if(ORV_BUILD_TESTS)
  add_test(NAME agent_program_kept_notations_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/kept_notations_world_test.py
            $<TARGET_FILE:ORVClient> ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR})
  set_tests_properties(agent_program_kept_notations_world_test PROPERTIES TIMEOUT 600
    LABELS "process;network" COST 40)
endif()
