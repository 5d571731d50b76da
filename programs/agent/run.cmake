# Start-up, service loop and shutdown of the agent, and the program ORVClient.
list(APPEND ORV_AGENT_PROGRAM_SOURCES
  agent_startup.cpp service_loop.cpp agent_shutdown.cpp agent_services.cpp engine_startup.cpp
  download_startup.cpp telemetry_startup.cpp compliance_startup.cpp query_startup.cpp
  file_server_startup.cpp notify_startup.cpp kestrin_startup.cpp registration_startup.cpp
  background_evaluation.cpp)
list(APPEND ORV_AGENT_PROGRAM_LIBS orv_inspectors_network orv_inspectors_files orv_inspectors_hardware
  orv_actions_commands orv_inspectors_agent_state orv_actions_engine orv_actions_downloads
  orv_agent_telemetry orv_agent_compliance orv_agent_queries orv_net_fileserver orv_net_notify
  orv_actions_peercache)

# The agent: every inspector family is linked whole, so content can ask any of them.
get_property(ORV_AGENT_FAMILIES GLOBAL PROPERTY ORV_INSPECTOR_FAMILIES)
add_executable(ORVClient orv_agent_main.cpp)
target_link_libraries(ORVClient PRIVATE orv_agent_program ${ORV_AGENT_FAMILIES})
target_link_options(ORVClient PRIVATE ${ORV_STREAMED_OUTPUT})
# Its includes are checked like a library's.
set_property(GLOBAL APPEND PROPERTY ORV_LIBRARIES ORVClient)

# ORVClient as a real process against the test relay on loopback (the example deployment the
# build makes signs the masthead and the site).
if(ORV_BUILD_TESTS)
  orv_add_world_test_classes(agent_program_orvclient_process_test
    ${CMAKE_CURRENT_SOURCE_DIR}/orvclient_process_test.py
    ARGS $<TARGET_FILE:ORVClient> ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 300 LABELS process threads COST 40)
  # The long form: SIGKILL at 50 random moments.
  add_test(NAME agent_program_orvclient_kill_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/orvclient_process_test.py
            $<TARGET_FILE:ORVClient> ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
            KilledAtRandomMoments)
  set_tests_properties(agent_program_orvclient_kill_test PROPERTIES TIMEOUT 600
    LABELS "long;process" ENVIRONMENT "ORV_KILL_RUNS=50" COST 80)
  # What the agent, as root, refuses to run or trust on its own disk.
  orv_add_world_test_classes(agent_program_local_trust_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/local_trust_world_test.py
    ARGS $<TARGET_FILE:ORVClient> $<TARGET_FILE:vantel>
         ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 300 LABELS process network COST 40)
endif()

orv_add_test(agent_program_service_loop_test SOURCES service_loop_test.cpp
  LIBS orv_agent_program orv_site_test_support orv_relay_test_support orv_crypto_test_support
       orv_masthead_test_support
  FIXTURES masthead_fixtures)

# What start-up installs for the layers below, over a site registry in a temporary root.
orv_add_test(agent_program_agent_services_test SOURCES agent_services_test.cpp
  LIBS orv_agent_program orv_site_test_support orv_net_test_support orv_test_relevance
       ${ORV_AGENT_FAMILIES})

# The downloads' start-up: the HTTP clients' check of computers revoked through carried lists.
orv_add_test(agent_program_download_startup_test SOURCES download_startup_test.cpp
  LIBS orv_agent_program orv_fileserver_test_support FIXTURES example_deployment)

# The telemetry's connections: UI session records to the power history, report marks to the
# measurement log.
orv_add_test(agent_program_telemetry_startup_test SOURCES telemetry_startup_test.cpp
  LIBS orv_agent_program orv_site_test_support)

# What start-up installs for the layers below, as the running agent and vantel show it.
if(ORV_BUILD_TESTS)
  orv_add_world_test_classes(agent_program_composition_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/composition_world_test.py
    ARGS $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
         ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR} $<TARGET_FILE:vantel>
    TIMEOUT 600 LABELS process threads COST 40)
  # What start-up answers the action engine and the evaluation: an action's end time by the
  # relay's clock, the pending restart, the gather a running action held back (also by a
  # version that brings the running action's file again), the client
  # and diagnostic logs' lines of the evaluation, the side-lining setting.
  orv_add_world_test_classes(agent_program_composition_actions_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/composition_actions_world_test.py
    ARGS $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
         ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 600 LABELS process network COST 35)
  # What start-up installs for the service loop: the self-imposed restart, "archive now",
  # power save ended by a query, a tray mode set while the agent runs, the busy marker of a
  # report and the report of a running action while the UI is accelerated, settings and the
  # host name changed while the agent idles.
  orv_add_world_test_classes(agent_program_composition_loop_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/composition_loop_world_test.py
    ARGS $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
         ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR} $<TARGET_FILE:vantel>
    TIMEOUT 600 LABELS process network COST 35 PRIVATE_HOME)
endif()

# A custom site an action subscribes and another unsubscribes: the agent adds, gathers and
# reports it, then deletes it and reports its items gone.
if(ORV_BUILD_TESTS)
  orv_add_world_test_classes(agent_program_site_removal_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/site_removal_world_test.py
    ARGS $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
         ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 600 LABELS process network COST 30)
  # A custom site's file written through a shared mapping kept open: the reports go on and
  # state the write within the bound the agent keeps for every file.
  orv_add_world_test_classes(agent_program_kept_mapping_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/kept_mapping_world_test.py
    ARGS $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
         ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 600 LABELS process network COST 30)
  # A custom site whose files went while the agent was down: loaded and saved without them,
  # it loads again at the next start and its gather goes on from the version held; rows of
  # an id that no file row names go at the next save.
  orv_add_world_test_classes(agent_program_site_files_gone_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/site_files_gone_world_test.py
    ARGS $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
         ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 600 LABELS process network COST 30)
  # A save of the action site failed by another process holding the database's write lock,
  # then versions that side-line, add and remove files, then a restart: every file keeps an
  # id of its own, the site loads, its action has run once and a query answers each item once.
  orv_add_world_test_classes(agent_program_failed_save_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/failed_save_world_test.py
    ARGS $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
         ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR} $<TARGET_FILE:vantel>
    TIMEOUT 900 LABELS process network COST 40)
  # A first gather that loses the site's archive, a pass at the idle pace over what is held,
  # the gather tried again: the pass over the new items goes at a first pass's pace, within a
  # bound over the same run's fresh start.
  orv_add_world_test_classes(agent_program_first_pass_pace_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/first_pass_pace_world_test.py
    ARGS $<TARGET_FILE:ORVClient> ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 1200 LABELS process network COST 40)
  # A new version that flips every item of a site of one-item files, the save after its
  # gather refused by a full data folder or intact, SIGKILL or SIGTERM, a restart: every full
  # report after it lists the new version's relevant items.
  orv_add_world_test_classes(agent_program_refused_save_restart_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/refused_save_restart_world_test.py
    ARGS $<TARGET_FILE:ORVClient> ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 900 LABELS process network COST 40)
  # A staged copy of the running action's file whose reads fail: the gather fails on the
  # file's error and the action goes on; the version follows the action once the file reads.
  orv_add_world_test_classes(agent_program_unreadable_staged_copy_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/unreadable_staged_copy_world_test.py
    ARGS $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
         ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
         $<TARGET_FILE:orv_file_faults_preload>
    TIMEOUT 600 LABELS process network COST 30)
endif()

# Files of odd shapes in the action site (empty, emptied, truncated, binary, blank, one huge
# line): the agent stays up, gathers the versions after them and runs their actions.
if(ORV_BUILD_TESTS)
  orv_add_world_test_classes(agent_program_site_file_shapes_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/site_file_shapes_world_test.py
    ARGS $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
         ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 600 LABELS process network COST 30)
endif()

# What relay selection asks of the running agent: a registration closes the streak of failed
# report posts.
if(ORV_BUILD_TESTS)
  orv_add_world_test_classes(agent_program_relay_selection_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/relay_selection_world_test.py
    ARGS $<TARGET_FILE:ORVClient> ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 600 LABELS process network COST 30)
endif()

# The running applications the agent sees: a process that executes another program while
# the agent runs is seen running it.
if(ORV_BUILD_TESTS)
  orv_add_world_test_classes(agent_program_process_table_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/process_table_world_test.py
    ARGS $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
         ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 600 LABELS process network COST 30)
endif()

# The shared key folder of the system root at start-up: a salt file others may write is
# given back to its owner, unless the quorbel service is installed.
if(ORV_BUILD_TESTS)
  orv_add_world_test_classes(agent_program_key_folder_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/key_folder_world_test.py
    ARGS $<TARGET_FILE:ORVClient> ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 600 LABELS process network COST 30)
endif()

# The programs an action starts, as the console user and as the agent, see the console
# user's X session (a display of the test's own).
if(ORV_BUILD_TESTS)
  add_test(NAME agent_program_xsession_world_test
    COMMAND ${ORV_PRIVATE_HOME} python3 ${CMAKE_CURRENT_SOURCE_DIR}/xsession_world_test.py
            $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
            ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR})
  set_tests_properties(agent_program_xsession_world_test PROPERTIES TIMEOUT 600
    LABELS "process;network;x" COST 45)
endif()

# Every seam of the list a program must install is installed by the real ORVClient, vantel,
# vantel -qc and xvantel.
if(ORV_BUILD_TESTS)
  add_test(NAME agent_program_seams_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/seams_world_test.py
            $<TARGET_FILE:ORVClient> $<TARGET_FILE:vantel> ${ORV_EXAMPLE_DEPLOYMENT_BASE}
            ${PROJECT_SOURCE_DIR} $<TARGET_FILE:xvantel>)
  set_tests_properties(agent_program_seams_world_test PROPERTIES TIMEOUT 600
    LABELS "process;network")
endif()
