# Sources of this group (appended to ORV_REPORTS_SOURCES) and its tests.
list(APPEND ORV_REPORTS_SOURCES
  archive_container.cpp
  archive_index.cpp
)

# The archive container: exact bytes, limits, safe unpacking, and a Python reader of the
# format (testing/relay/relay_uploads.py).
orv_add_test(reports_archive_container_test SOURCES archive_container_test.cpp
  LIBS orv_reports)

# The archive's directory document, byte for byte.
orv_add_test(reports_archive_index_test SOURCES archive_index_test.cpp LIBS orv_reports)
