# Sources of this group (appended to ORV_SITES_FILELIST_SOURCES) and its tests.
list(APPEND ORV_SITES_FILELIST_SOURCES
)
