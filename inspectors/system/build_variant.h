#pragma once

namespace orv::system {

// Which program the process table is linked into. The agent (library orv_inspectors_system)
// keeps and writes application-usage statistics; the query tools (library
// orv_inspectors_system_query) read, convert and clean the same ".stat" files but never
// write statistics of their own, never throttle a refresh and never count a start or a run
// start into a stored record. The two libraries share every other object file and differ
// only in the one definition of this function.

// True in the query tools' build.
bool ProcessTableForQueryTools();

}  // namespace orv::system
