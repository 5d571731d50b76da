# The UI I/O manager: its thread, the logins and channels it keeps, the routing of the main
# thread's records, the target groups, and the agent's functions around it.
list(APPEND ORV_UI_AGENT_SOURCES
  ui_target_groups.cpp
  ui_agent_bridges.cpp
  io_man.cpp
  ui_interface.cpp
  ui_init.cpp)
list(APPEND ORV_UI_AGENT_LIBS orv_agent_control)

if(ORV_BUILD_TESTS)
  orv_add_test(ui_agent_manager_test SOURCES io_man_test.cpp
    LIBS orv_ui_agent LABELS threads processes
    DEFINITIONS UI_MANAGER_PEER="${PROJECT_SOURCE_DIR}/testing/ui/ui_manager_peer.py"
                UI_STAND_IN="${PROJECT_SOURCE_DIR}/testing/ui/ui_stand_in.py")
  orv_add_test(ui_agent_target_groups_test SOURCES ui_target_groups_test.cpp
    LIBS orv_ui_agent)
  orv_add_test(ui_agent_listener_bridge_test SOURCES io_man_listener_test.cpp
    LIBS orv_ui_agent LABELS threads)
endif()

# The manager against XORVClientUI (built with it in programs/ui) on a display of the test's own.
if(ORV_BUILD_TESTS)
  orv_add_test(ui_agent_manager_window_test SOURCES io_man_x_test.cpp
    LIBS orv_ui_agent LABELS processes x
    DEFINITIONS ORV_XORVCLIENTUI_PATH="$<TARGET_FILE:XORVClientUI>"
                ORV_MANAGER_SCREENSHOTS="${CMAKE_CURRENT_BINARY_DIR}/manager_screenshots"
    TIMEOUT 600)
  if(TARGET ui_agent_manager_window_test)
    add_dependencies(ui_agent_manager_window_test XORVClientUI)
  endif()
endif()
