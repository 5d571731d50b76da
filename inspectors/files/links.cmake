# Sources and registrations of this group (appended to ORV_INSPECTORS_FILES_SOURCES and
# ORV_INSPECTORS_FILES_REGISTRATIONS) and its tests.
