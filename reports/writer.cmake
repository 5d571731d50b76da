# Sources of this group (appended to ORV_REPORTS_SOURCES) and its tests.
list(APPEND ORV_REPORTS_SOURCES
  report_sequence_data.cpp
  report_file.cpp
  report_manager.cpp
  internal/writer_lines.cpp
)

orv_add_test(reports_report_sequence_data_test SOURCES report_sequence_data_test.cpp
  LIBS orv_reports)
orv_add_test(reports_report_file_test SOURCES report_file_test.cpp
  LIBS orv_reports orv_crypto_test_support)
orv_add_test(reports_report_manager_test SOURCES report_manager_test.cpp
  LIBS orv_reports orv_crypto_test_support orv_relay_test_support LABELS threads)
