#pragma once

// The text of the exception a handler is handling, for a log line that says what the
// handler swallowed.
//
//   CurrentExceptionText()   inside a catch block: uwhat() of a DebuggableException, the
//                            what() bytes of any other std::exception, "unknown exception"
//                            for anything else; outside one, "no exception". Allocates
//                            nothing and never throws; the text is valid until the handler
//                            ends.
//
// Threads: any thread; each sees its own exception.
//
// Example:
//   try { SaveSiteList(); }
//   catch (...) { EMsg::DebugMessage(U8("Could not save the site list:"), CurrentExceptionText());
//   }

#include "foundation/base/text/ustring.h"

namespace orv::base {

UStringRef<UTF8> CurrentExceptionText() noexcept;

}  // namespace orv::base
