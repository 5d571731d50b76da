#include "inspectors/processes/smf_value.h"

#include <cstdint>
#include <string>

#include "foundation/base/errors/required_value_would_overflow.h"
#include "relevance/engine/expression_tree.h"

using namespace orv::system;
using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::processes {

namespace {

// The repository's type codes.
enum : std::int32_t {
  kBoolean = 1,
  kCount = 2,
  kInteger = 3,
  kTime = 4,
  kAString = 5,
  kOpaque = 6,
  kUString = 100,
  kURI = 200,
  kFMRI = 201,
  kHost = 300,
  kHostname = 301,
  kNetAddrV4 = 302,
  kNetAddrV6 = 303,
};

}  // namespace

smf_value::smf_value(SharingPtr<Wrapper>& value)
    : type_(static_cast<std::int32_t>(SolSCF::getType(*value))) {
  value_.swap(value);
}

inspector_string type_of_smf_value(const smf_value& value) {
  return SMFText(SolSCF::typeAsString(static_cast<SolSCF::scf_type_t>(value.Type())));
}

integer smf_value_as_integer(const smf_value& value) {
  switch (value.Type()) {
    case kCount: {
      std::uint64_t count = SolSCF::getCount(value.Object());
      if (count > static_cast<std::uint64_t>(INT64_MAX))
        throw RequiredValueWouldOverflow();
      return integer(static_cast<std::int64_t>(count));
    }
    case kInteger:
      return integer(SolSCF::getInteger(value.Object()));
    default:
      throw ValueNotConverted();
  }
}

boolean smf_value_as_boolean(const smf_value& value) {
  if (value.Type() != kBoolean)
    throw ValueNotConverted();
  return boolean(SolSCF::getBoolean(value.Object()));
}

smf_time smf_value_as_time(const smf_value& value) {
  if (value.Type() != kTime)
    throw ValueNotConverted();
  std::int64_t seconds = 0;
  std::int32_t nanoseconds = 0;
  SolSCF::getTime(value.Object(), seconds, nanoseconds);
  return smf_time(seconds, nanoseconds);
}

inspector_string smf_value_as_string(const smf_value& value) {
  switch (value.Type()) {
    case kBoolean:
      return asString(smf_value_as_boolean(value));
    case kCount:
    case kInteger:
      try {
        return asString(smf_value_as_integer(value));
      } catch (const RequiredValueWouldOverflow&) {
        return SMFText(std::string());
      }
    case kTime:
      return smf_time_as_string(smf_value_as_time(value));
    case kAString:
    case kUString:
    case kURI:
    case kFMRI:
    case kHost:
    case kHostname:
    case kNetAddrV4:
    case kNetAddrV6:
      return SMFText(SolSCF::getAString(value.Object()));
    case kOpaque:
    default:
      return SMFText(std::string());
  }
}

}  // namespace orv::processes
