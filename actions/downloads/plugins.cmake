# Sources, libraries and tests of this group: the plug-in process runner, the download
# plug-in registry and the download list relations.
list(APPEND ORV_ACTIONS_DOWNLOADS_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/plugin_process.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/download_plugins.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/download_relations.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/internal/plain_files.cpp
)
list(APPEND ORV_ACTIONS_DOWNLOADS_LIBS orv_files)
# Real child processes (shell scripts), waited for with bounded polls.
orv_add_test(actions_downloads_plugin_process_test SOURCES plugin_process_test.cpp
  LIBS orv_actions_downloads LABELS threads)
# The test plug-in is a python3 script; descriptor files are made with other owners and modes.
orv_add_test(actions_downloads_plugins_test SOURCES download_plugins_test.cpp
  LIBS orv_actions_downloads LABELS threads)
# Relation files on a temporary folder; a writer killed with SIGKILL mid-save.
orv_add_test(actions_downloads_relations_test SOURCES download_relations_test.cpp
  LIBS orv_actions_downloads)
