# The inspector vocabulary dump; its test is in query_tools_test (CMakeLists.txt).
list(APPEND ORV_QUERY_TOOLS_SOURCES vocabulary_dump.cpp)
list(APPEND ORV_QUERY_TOOLS_TESTS vocabulary_dump_test.cpp)
