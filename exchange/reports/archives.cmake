# Sources of this group (appended to ORV_REPORTS_SOURCES) and its tests.
list(APPEND ORV_REPORTS_SOURCES
  archive_container.cpp
  archive_index.cpp
  archive_manager.cpp
  upload_manager.cpp
)

# The archive container: exact bytes, limits, safe unpacking, and a Python reader of the
# format (testing/relay/relay_uploads.py).
orv_add_test(reports_archive_container_test SOURCES archive_container_test.cpp
  LIBS orv_reports)

# The archive's directory document, byte for byte.
orv_add_test(reports_archive_index_test SOURCES archive_index_test.cpp LIBS orv_reports)

# Chunked uploads against the test relay: ranges, resumption, refusals, a hung peer,
# throttling, held-back files and where uploads may go.
orv_add_test(reports_upload_manager_test SOURCES upload_manager_test.cpp
  LIBS orv_reports orv_relay_test_support LABELS threads)

# The archive manager: file sets, names, changed files, the limit, the state kept in its
# folders, and the hand-over to the upload buffer.
orv_add_test(reports_archive_manager_test SOURCES archive_manager_test.cpp
  LIBS orv_reports orv_relay_test_support orv_crypto_test_support LABELS threads)

# Archives of the running agent at the test relay: sealed for the masthead's certificate when
# the report encryption setting requires it, the document signed with the agent's client
# certificate, and none sent to a relay that cannot take encrypted archives.
if(ORV_BUILD_TESTS)
  orv_add_world_test_classes(reports_archive_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/archive_world_test.py
    ARGS $<TARGET_FILE:ORVClient> $<TARGET_FILE:action_world_test_signer>
         ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 600 LABELS process network COST 40)
endif()
