#include <string>

#include "reports/report_content.h"
#include "reports/report_file.h"
#include "testing/base/test_support.h"

std::string ProblematicFilesReport(Site& site, const FileLocation& epoch, const Site*& last) {
  ReportFile report(nullptr, epoch, 0, 5, Instant::Now());
  AddProblematicFiles(site, last, report);
  report.ReportClose();
  return ReadFile(StringOf(report.Location().PathRef().Ref()));
}
