# Start-up checks (storage roots, the single-instance lock, write permissions) and the
# settings upgrade at the first start after an upgrade.
list(APPEND ORV_AGENT_CONTROL_SOURCES startup_checks.cpp settings_upgrade.cpp startup_log.cpp)
