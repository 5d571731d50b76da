#include "foundation/base/format/value_formatters.h"

#include "foundation/base/numbers/floating_text.h"
#include "foundation/base/text/transcode.h"

namespace orv::base {

namespace {

UStringRef<USAscii> AsAscii(ConstData d) {
  return UStringRef<USAscii>(d.Start(), d.end());
}

}  // namespace

AutoUString<UTF8> ObjectFormatter<long long>::operator()(long long value) const {
  return UnixPlatform::FormattedNumber(AsAscii(MakeAsciiSignedDecimalNumeral64(value, 1)), 0);
}

AutoUString<UTF8> ObjectFormatter<unsigned long long>::operator()(unsigned long long value) const {
  return UnixPlatform::FormattedNumber(AsAscii(MakeAsciiDecimalNumeral64(value, 1)), 0);
}

namespace UnixPlatform {

AutoUString<UTF8> FormattedNumber(const UStringRef<USAscii>& digits, unsigned) {
  return Transcode<UTF8>(digits);
}

AutoUString<UTF8> FormattedNumber(unsigned long long value) {
  return FormattedNumber(AsAscii(MakeAsciiDecimalNumeral64(value, 1)), 0);
}

AutoUString<UTF8> FormattedNumber(long double value, long double precision) {
  return FormattedNumber(
      AsAscii(PrintableFloatingPoint(static_cast<double>(value), static_cast<double>(precision))),
      0);
}

}  // namespace UnixPlatform

}  // namespace orv::base
