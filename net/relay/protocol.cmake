# Sources of this group (appended to ORV_NET_RELAY_SOURCES) and its tests.
list(APPEND ORV_NET_RELAY_SOURCES)
