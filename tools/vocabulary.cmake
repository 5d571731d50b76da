# The inspector vocabulary dump.
list(APPEND ORV_QUERY_TOOLS_SOURCES vocabulary_dump.cpp)
