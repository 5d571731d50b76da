/*
 * Reads the FIPS state of the current evaluation context once and stores it in a value that the
 * property functions then query. Those functions look only at the stored value, so a later change
 * in the context does not show in it. Missing texts pass through as empty strings and become
 * errors only when asked for.
 */
#include "inspectors/values/cryptography.h"

#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/types/fips_inspector_context.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;

namespace {

// Constructing a std::string from a null pointer is undefined, so null is mapped to the empty
// text, which NonEmpty later reports as NoSuchObject.
std::string Copy(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

inspector_string NonEmpty(const std::string& text) {
  if (text.empty())
    throw NoSuchObject();
  return AsInspectorString(ConstData(text.data(), text.data() + text.size()));
}

}  // namespace

cryptography cryptography_of_world() {
  InspectorFipsData data;
  // The record is filled before its fields are read; its texts are bare pointers, hence the copies
  // in the next statement.
  CurrentContextArea<InspectorFipsContext>().GetFipsData(data);
  return cryptography(data.fipsMode, data.desiredFipsMode, Copy(data.fipsModeFailureMessage),
                      Copy(data.cryptoLibraryVersion));
}

boolean FipsMode_of(const cryptography& c) {
  return c.FipsMode();
}

boolean DFipsMode_of(const cryptography& c) {
  return c.DesiredFipsMode();
}

inspector_string FailureMessage_of(const cryptography& c) {
  return NonEmpty(c.FailureMessage());
}

inspector_string Version_of(const cryptography& c) {
  return NonEmpty(c.Version());
}

}  // namespace orv::values
