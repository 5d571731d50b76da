# Sources of this group (appended to ORV_NET_RELAY_SOURCES) and its tests.
# The registration request and the registration answer.
