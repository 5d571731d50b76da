# Sources of this group (appended to ORV_REPORTS_SOURCES) and its tests.
list(APPEND ORV_REPORTS_SOURCES
)
