#pragma once

// Binary serialisation of URLs: a URL is written as its UTF-8 text, in the text form of
// foundation/base/bytes/binary_serialization.h, and read back by assigning the text, which parses
// it. It stands on the file model's URL, so it sits in the base services above the file model.
//
// Example:
//   DataSerialize(writer, URL(U8("http://relay:52311/")));
//   URL back;
//   DataSerialize(reader, back);

#include "foundation/base/bytes/binary_serialization.h"
#include "foundation/files/url.h"

// Beside the other DataSerialize forms, where argument-dependent lookup finds them from the
// serialisation templates.
namespace orv::base {

void DataSerialize(DataWriter& out, const files::URL& url);
void DataSerialize(DataReader& in, files::URL& url);

}  // namespace orv::base
