# Sources of this group (appended to ORV_NET_RELAY_SOURCES) and its tests.
# Relay selection: host lists and proxies, registration attempts, stages, the selector,
# quarantine mode and the registration driver.
list(APPEND ORV_NET_RELAY_SOURCES
)
