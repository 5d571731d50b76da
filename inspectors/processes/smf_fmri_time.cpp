#include "inspectors/processes/smf_fmri_time.h"

#include "foundation/base/bytes/data.h"
#include "foundation/base/numbers/numeral.h"
#include "relevance/engine/as_inspector_string.h"

namespace orv::processes {

using namespace orv::relevance_engine;
using namespace orv::base;

std::string smf_time::toString(std::int64_t seconds, std::int32_t nanoseconds) {
  USAsciiStringOfCapacity<21> secondsText = MakeAsciiSignedDecimalNumeral64(seconds, 1);
  USAsciiStringOfCapacity<21> nanosecondsText = MakeAsciiSignedDecimalNumeral64(nanoseconds, 1);
  ConstData s = secondsText;
  ConstData n = nanosecondsText;
  std::string text(reinterpret_cast<const char*>(s.Start()), s.Length());
  text += " seconds ";
  text.append(reinterpret_cast<const char*>(n.Start()), n.Length());
  text += " nanoseconds";
  return text;
}

inspector_string SMFText(const std::string& text) {
  return AsInspectorString(ConstData(text.data(), text.size()));
}

inspector_string smf_fmri_as_string(const smf_fmri& fmri) {
  return SMFText(fmri.Text());
}

inspector_string smf_time_as_string(const smf_time& time) {
  return SMFText(smf_time::toString(time.seconds, time.nanoseconds));
}

integer seconds_of_smf_time(const smf_time& time) {
  return integer(time.seconds);
}

integer nanoseconds_of_smf_time(const smf_time& time) {
  return integer(time.nanoseconds);
}

}  // namespace orv::processes
