# The inspector vocabulary dump.
list(APPEND ORV_QUERY_TOOLS_SOURCES vocabulary_dump.cpp)
orv_add_test(query_tools_vocabulary_dump_test
  SOURCES vocabulary_dump_test.cpp
  LIBS orv_query_tools orv_relevance_types orv_test_support)
