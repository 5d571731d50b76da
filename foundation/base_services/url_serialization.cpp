/*
 * Carries a URL through a binary stream as plain text, read back whole before the URL is assigned.
 */
#include "foundation/base_services/url_serialization.h"

namespace orv::base {

using namespace orv::files;

void DataSerialize(DataWriter& out, const URL& url) {
  DataSerialize(out, url.Text());
}

void DataSerialize(DataReader& in, URL& url) {
  AutoUString<UTF8> text;
  DataSerialize(in, text);
  url = text.Ref();
}

}  // namespace orv::base
