# Sources of this group (appended to ORV_REPORTS_SOURCES) and its tests.
list(APPEND ORV_REPORTS_SOURCES
  report_sequence_data.cpp
)

orv_add_test(reports_report_sequence_data_test SOURCES report_sequence_data_test.cpp
  LIBS orv_reports)
