# Sources of this group (appended to ORV_SITES_GATHER_SOURCES) and its tests.
list(APPEND ORV_SITES_GATHER_SOURCES
)
