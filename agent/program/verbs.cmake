# Command-line verbs, unattended enrollment and the console helpers of command-line programs.
list(APPEND ORV_AGENT_PROGRAM_SOURCES
  command_line_verbs.cpp
  console_helpers.cpp
  enrollment_verbs.cpp
  internal/settings_file_apply.cpp)
