/*
 * Makes encoding values from the process's local encoding or a string's bytes; EncodingOfWorld
 * hands its string to the second constructor unchanged.
 */
#include "inspectors/encoding/encoding_inspector.h"

#include "foundation/charsets/encoding_startup.h"

namespace orv::encoding {

using namespace orv::relevance_engine;
using namespace orv::charsets;

encoding::encoding() : encoding_(GetLocalEncoding()) {}

encoding::encoding(const inspector_string& name) : encoding_(name.Bytes()) {}

encoding EncodingOfWorld(const inspector_string& name) {
  return encoding(name);
}

}  // namespace orv::encoding
