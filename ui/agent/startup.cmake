# What the UI side prepares at start-up: the UI login folder and each user's folder in it,
# the merged UI cache and its dashboards (ui_init.cpp, listed with the manager).
list(APPEND ORV_UI_AGENT_SOURCES
  ui_folders.cpp)

if(ORV_BUILD_TESTS)
  orv_add_test(ui_agent_folders_test SOURCES ui_folders_test.cpp
    LIBS orv_ui_agent orv_test_support)
  orv_add_test(ui_agent_init_test SOURCES ui_init_test.cpp
    LIBS orv_ui_agent orv_relevance_types orv_inspectors_markup orv_test_support)
endif()
