# Sources of this group (appended to ORV_REPORTS_SOURCES) and its tests.
list(APPEND ORV_REPORTS_SOURCES
  property_manager.cpp
  property_report_file.cpp
  disk_looks.cpp
  report_content.cpp
  report_content_selection.cpp
)

# Retrieved properties over real sites, message files and results files in a temporary
# storage root, evaluated by the relevance engine.
orv_add_test(reports_property_manager_test
  SOURCES property_manager_test.cpp LIBS orv_reports orv_test_relevance)

# What a report states of content items, and the records deletions and unsubscribed sites
# leave, over real sites, message files and notations in a temporary storage root.
orv_add_test(reports_report_content_test
  SOURCES report_content_test.cpp LIBS orv_reports orv_test_relevance)
