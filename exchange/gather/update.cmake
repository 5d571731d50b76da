# Sources of this group (appended to ORV_SITES_GATHER_SOURCES) and its tests.
list(APPEND ORV_SITES_GATHER_SOURCES
  gather.cpp
  agent_transform.cpp
  file_update.cpp
  held_files.cpp
  archive.cpp
  internal/update_archive.cpp
  internal/update_transfer.cpp
  internal/message_file_index.cpp
)

# The gatherer's places and prices, the agent transform of fetched files (compressed by
# Python's zlib, encrypted by the openssl command), what a re-gather keeps of the held list,
# and the index of a site's records.
orv_add_test(sites_gather_gather_test
  SOURCES gather_test.cpp agent_transform_test.cpp held_files_test.cpp
          message_file_index_test.cpp
  LIBS orv_sites_gather orv_crypto_test_support)

# File-by-file updates against the test relay and its faults; removals the system refuses
# are planted (unlink, unlinkat and rmdir wrapped) where no immutable mark can be set, and
# writes that find the disk full (write and close wrapped).
orv_add_test(sites_gather_file_update_test
  SOURCES file_update_test.cpp ${PROJECT_SOURCE_DIR}/testing/foundation/removal_faults.cpp
          ${PROJECT_SOURCE_DIR}/testing/foundation/descriptor_faults.cpp
  LIBS orv_sites_gather orv_site_test_support orv_relay_test_support orv_crypto_test_support
  LINK_OPTIONS -Wl,--wrap=unlink -Wl,--wrap=unlinkat -Wl,--wrap=rmdir -Wl,--wrap=write
               -Wl,--wrap=pwrite -Wl,--wrap=close
  # The interrupted re-gather's table of stops, kills and full disks at every file takes
  # about 200 s of it on a loaded machine.
  TIMEOUT 400
  FIXTURES example_deployment)

# Full and difference archive updates against the test relay; the archive reader.
orv_add_test(sites_gather_archive_test SOURCES archive_test.cpp
  LIBS orv_sites_gather orv_site_test_support orv_relay_test_support orv_crypto_test_support
  FIXTURES example_deployment)

# Updates killed with SIGKILL at random moments (a forked child) and run again.
orv_add_test(sites_gather_update_kill_test SOURCES update_kill_test.cpp
  LIBS orv_sites_gather orv_site_test_support orv_relay_test_support orv_crypto_test_support
  FIXTURES example_deployment)

# Archives made by hand: what an archive may not write, and entries held to their list.
orv_add_test(sites_gather_archive_bounds_test SOURCES archive_bounds_test.cpp
  LIBS orv_sites_gather orv_site_test_support orv_relay_test_support orv_crypto_test_support)

# The real agent gathering many new files of the test relay's site, killed with SIGKILL at
# random moments round after round; then every listed file is recorded and reported.
if(ORV_BUILD_TESTS)
  add_test(NAME sites_gather_killed_gather_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/killed_gather_world_test.py
            $<TARGET_FILE:ORVClient> ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR})
  # Its 50 rounds take minutes: a high cost starts it among the first of a parallel run.
  set_tests_properties(sites_gather_killed_gather_world_test PROPERTIES TIMEOUT 1500
    LABELS "process;network" COST 10000)
endif()

# The real agent gathering three versions of a site of 1,000 message files, each version
# changing every item: its settled memory after each round against a fresh start over the
# same content, and the memory given back after each gather.
if(ORV_BUILD_TESTS)
  add_test(NAME sites_gather_gather_memory_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/gather_memory_world_test.py
            $<TARGET_FILE:ORVClient> ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR})
  # Its rounds take a minute: a high cost starts it among the first of a parallel run.
  set_tests_properties(sites_gather_gather_memory_world_test PROPERTIES TIMEOUT 900
    LABELS "process;network" COST 5000 ENVIRONMENT "ORV_SANITIZE=${ORV_SANITIZE}")
endif()

# The real agent against a relay announcing a site's file list longer than its bound: refused
# with the bound named, and the whole list taken once the relay serves it.
if(ORV_BUILD_TESTS)
  add_test(NAME sites_gather_directory_bound_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/directory_bound_world_test.py
            $<TARGET_FILE:ORVClient> ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR})
  set_tests_properties(sites_gather_directory_bound_world_test PROPERTIES TIMEOUT 600
    LABELS "process;network" COST 500)
endif()

# The real agent sent SIGTERM while it reads the list of a site of 100,000 one-item files, or,
# a class apart, while it unpacks the site's archive: it ends within its bound (against its own
# stop after a report, same run), well before the reading or the unpacking would have; started
# again it gathers and reports the whole version.
if(ORV_BUILD_TESTS)
  # Making the site and its gathers take minutes: a high cost starts them among the first.
  orv_add_world_test_classes(sites_gather_stopped_gather_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/stopped_gather_world_test.py
    ARGS $<TARGET_FILE:ORVClient> ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 1200 LABELS process network COST 5000)
endif()

# The real agent sent SIGTERM as it begins to merge a re-gather of every one of 15,000 one-item
# files, or, a class apart, half way into that merge, the replaced files' notations held: it
# ends within its bound (against its own stop after a report, same run) before the merge would
# have; started again it gathers the version and reports its new relevant half. Each class's
# gathers and restarts take some 10 minutes beside three busy loops a processor.
if(ORV_BUILD_TESTS)
  orv_add_world_test_classes(sites_gather_stopped_regather_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/stopped_regather_world_test.py
    ARGS $<TARGET_FILE:ORVClient> ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 1500 LABELS process network COST 4000)
endif()

# Two real agents over the same site, one gathering its next version (removals, relevance
# turned both ways, ids moved between files, files added, actions signed again and moved, an
# analysis changed) in one go, the other stopped, killed, or stopped and killed at random points
# of that gather's phases and started again, a class each: cut three times at random; stopped in
# its merge then cut again; cut in its merge with a newer version current at the restart. The
# relay's view of both ends the same, its items, action states and analysis values.
if(ORV_BUILD_TESTS)
  orv_add_world_test_classes(sites_gather_interrupted_regather_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/interrupted_regather_world_test.py
    ARGS $<TARGET_FILE:ORVClient> ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 1200 LABELS process network COST 3000)
endif()

# Two real agents over the same site and its next version, one gathering it in one go, the
# other's data folder (a tmpfs of the test's own) filled to the last byte in one of the gather's
# phases, a class each (the hold, the removals, the merge, the adding, once synchronized), and
# freed once the gather failed: the agent, never restarted, tries again as room returns, keeps
# the site, and the relay's view of both ends the same, its items, action states and values.
if(ORV_BUILD_TESTS)
  orv_add_world_test_classes(sites_gather_full_disk_regather_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/full_disk_regather_world_test.py
    ARGS $<TARGET_FILE:ORVClient> ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 900 LABELS process network COST 300)
endif()
