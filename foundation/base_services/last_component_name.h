#pragma once

// LastComponentName: the decoded last path component of a URL. It stands on the file
// model's URLs, so it sits in the base services above the file model.
//
// Example:
//   LastComponentName(URL(U8("http://h/a/b%20c")));        // "b c"

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/url.h"

namespace orv::base_services {

// The last component of a URL's path (name and parameters), percent-decoded
// and taken as UTF-8 text. URLHasNoLastComponent when the URL has no path or
// the path no component ("/" has none); DataOverflow when the decoded
// component is longer than 256 bytes.
class URLHasNoLastComponent : public base::DebuggableException {};

base::AutoUString<base::UTF8> LastComponentName(const files::URLInfo& url);
base::AutoUString<base::UTF8> LastComponentName(const files::URL& url);

}  // namespace orv::base_services
