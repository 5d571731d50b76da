# Sources of this group (appended to ORV_NET_HTTP_SOURCES) and its tests.
list(APPEND ORV_NET_HTTP_SOURCES)
