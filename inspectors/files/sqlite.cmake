# Sources and registrations of this group (appended to ORV_INSPECTORS_FILES_SOURCES and
# ORV_INSPECTORS_FILES_REGISTRATIONS) and its tests.

# SQLite databases, statements, rows, columns and tables.
list(APPEND ORV_INSPECTORS_FILES_SOURCES sqlite_database.cpp)
list(APPEND ORV_INSPECTORS_FILES_REGISTRATIONS sqlite_database_registration.cpp
  sqlite_statement_registration.cpp sqlite_table_registration.cpp)

orv_add_test(inspectors_files_sqlite_expressions_test SOURCES sqlite_expressions_test.cpp
  LIBS orv_inspectors_files orv_test_relevance)
orv_add_test(inspectors_files_sqlite_waits_test SOURCES sqlite_waits_test.cpp
  LIBS orv_inspectors_files orv_test_relevance)
# The real vantel over a database Python's sqlite3 writes.
if(ORV_BUILD_TESTS)
  add_test(NAME inspectors_files_sqlite_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/sqlite_world_test.py $<TARGET_FILE:vantel>)
  set_tests_properties(inspectors_files_sqlite_world_test PROPERTIES TIMEOUT 300
    LABELS "process")
endif()
