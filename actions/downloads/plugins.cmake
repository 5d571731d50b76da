# Sources, libraries and tests of this group: the plug-in process runner, the download
# plug-in registry and the download list relations.
list(APPEND ORV_ACTIONS_DOWNLOADS_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/plugin_process.cpp
)
list(APPEND ORV_ACTIONS_DOWNLOADS_LIBS orv_files)
# Real child processes (shell scripts), waited for with bounded polls.
orv_add_test(actions_downloads_plugin_process_test SOURCES plugin_process_test.cpp
  LIBS orv_actions_downloads LABELS threads)
