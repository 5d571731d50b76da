# Sources, libraries and tests of this group.
list(APPEND ORV_ACTIONS_COMMANDS_SOURCES
)
