# The whole agent with its user interface: ORVClient against the test relay, XORVClientUI
# started by it for a session user on a display of the test's own, an action the user takes
# with a click. Screenshots stay in the build folder.
if(ORV_BUILD_TESTS)
  add_test(NAME ui_agent_world_test
    COMMAND ${ORV_PRIVATE_HOME} python3 ${CMAKE_CURRENT_SOURCE_DIR}/ui_world_test.py
            $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
            ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR} $<TARGET_FILE:XORVClientUI>
            ${CMAKE_CURRENT_BINARY_DIR}/world_screenshots)
  set_tests_properties(ui_agent_world_test PROPERTIES TIMEOUT 600 LABELS "process;network;x"
    COST 45)
endif()
# The user's dialogs with the whole agent, one test per case so that they run side by side:
# the confirmation and progress message of a taken action, the restart question after an
# action that restarts, a cancelled action, an action that wants nobody logged on, a snoozed
# request.
if(ORV_BUILD_TESTS)
  foreach(case ConfirmedWithProgress RestartAfterTheAction CancelledInTheDialog NobodyWanted
                SnoozedInTheDialog)
    add_test(NAME ui_agent_dialogs_world_test_${case}
      COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/ui_dialogs_world_test.py
              $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
              ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR} $<TARGET_FILE:XORVClientUI>
              ${CMAKE_CURRENT_BINARY_DIR}/world_screenshots ${case})
    set_tests_properties(ui_agent_dialogs_world_test_${case} PROPERTIES TIMEOUT 600
      LABELS "process;network;x" COST 45)
  endforeach()
endif()
# The action analyses' progress of an action as the user's UI process receives it (a
# recorder in the UI program's place).
if(ORV_BUILD_TESTS)
  add_test(NAME ui_agent_progress_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/ui_progress_world_test.py
            $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
            ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR} $<TARGET_FILE:XORVClientUI>
            ${CMAKE_CURRENT_BINARY_DIR}/world_screenshots)
  set_tests_properties(ui_agent_progress_world_test PROPERTIES TIMEOUT 600
    LABELS "process;network;x" COST 45)
endif()
# A hide a user makes while the dialogs' side holds no history (marked immutable across the
# agent's start) is kept until the history takes it (a stand-in in the UI program's place).
if(ORV_BUILD_TESTS)
  add_test(NAME ui_agent_hidden_offer_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/ui_hidden_offer_world_test.py
            $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
            ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR} $<TARGET_FILE:XORVClientUI>
            ${CMAKE_CURRENT_BINARY_DIR}/world_screenshots)
  set_tests_properties(ui_agent_hidden_offer_world_test PROPERTIES TIMEOUT 600
    LABELS "process;network;x" COST 45)
endif()
# A hide a user makes while another process holds the history locked: a stop then is as quick
# as one with no hide waiting, and neither it nor a kill loses the hide; an offer nothing
# changes is told once (a stand-in in the UI program's place, one test per case).
if(ORV_BUILD_TESTS)
  foreach(case test_a_stop_while_a_hide_waits_for_a_locked_history_ends_at_once_and_keeps_the_hide
               test_a_kill_while_a_hide_waits_for_a_locked_history_loses_no_hide
               test_an_offer_nothing_changes_is_told_once)
    string(REGEX REPLACE "^test_an?_([a-z]+)_.*" "\\1" short ${case})
    add_test(NAME ui_agent_hide_under_lock_world_test_${short}
      COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/ui_hide_under_lock_world_test.py
              $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
              ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR} $<TARGET_FILE:XORVClientUI>
              ${CMAKE_CURRENT_BINARY_DIR}/world_screenshots HideUnderALockedHistory.${case})
    set_tests_properties(ui_agent_hide_under_lock_world_test_${short} PROPERTIES TIMEOUT 600
      LABELS "process;network;x" COST 45)
  endforeach()
endif()
