# Sources and registrations of this group (appended to ORV_INSPECTORS_NETWORK_SOURCES and
# ORV_INSPECTORS_NETWORK_REGISTRATIONS) and its tests.
