/*
 * Supplies an expression visitor that does nothing: it accepts no dump file, ignores what it
 * visits and names no further expressions.
 */
#include "tools/vocabulary_dump.h"

struct VANTELExpressionVisitor::Record {};

InvalidInspectorsDumpFile::InvalidInspectorsDumpFile(const char* path)
    : message_(std::string("Invalid inspectors dump file path: '") +
               (path != nullptr ? path : "NULL") + "'") {}

VANTELExpressionVisitor::VANTELExpressionVisitor() = default;
VANTELExpressionVisitor::~VANTELExpressionVisitor() = default;
bool VANTELExpressionVisitor::SetDumpFile() { return false; }
void VANTELExpressionVisitor::Visit(const Expression&) {}
void VANTELExpressionVisitor::Reset() {}
void VANTELExpressionVisitor::VisitGenericExpression(const Expression*) {}
std::vector<const Expression*> VANTELExpressionVisitor::ExpressionsToVisit(const Expression&) {
  return {};
}
