#pragma once

// The text form of a TimeInterval: whole days, then hours, minutes and seconds with up to
// six decimals.
//
//   1 day, 02:03:04.500      00:00:00      2 days      -00:01:30      00:00:00.000001
//
// Writing (IntervalToText, operator<<) gives exactly that form: "-" for a negative
// interval; the day count with " day" (1) or " days", omitted when 0; ", " between the days
// and a nonzero clock part; hours (at least two digits), minutes and seconds of two digits;
// then, when the interval has microseconds, "." and three digits of milliseconds, and three
// more digits only when microseconds remain. The longest text (the smallest interval) has
// 32 characters.
//
// Reading (TextToInterval, TryTextToInterval) accepts that form and a few looser ones:
//
//   [+|-] (N day[s] | H:M:S | N day[s], H:M:S)
//
// Every number may carry a fraction (".5 days", "1:30:00.25") and none is range-limited
// (25:61:61 is 25 h 61 min 61 s); "day" and "days" are the same word in any case; white
// space between tokens is ignored. The sum is formed in seconds as a double and then
// truncated to microseconds, so a written text reads back to the same interval or to one
// microsecond less (00:00:00.000497 reads as 496 us). Beyond the 64-bit range the result is
// the largest (or, with "-", the smallest) interval.
//
// Contracts: nothing is allocated (but a thrown exception and the result of
// TryTextToInterval); any number of threads may read and write at once.
//
// Example:
//   TimeInterval t = TextToInterval(ConstData("2 days, 1:00:00"));  // 176,400 s
//   IntervalToText(TimeInterval::Second() * 90);                    // "00:01:30"
//   TryTextToInterval(ConstData("1:30"));                           // null: no seconds
//
//   IntervalTextReceiver reader;                 // the same reading, pushed in pieces
//   StartReceiveAndEnd(reader, ConstData("30 days"));
//   reader.Result();                             // 30 days

#include <memory>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/numbers/null_or.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/time/instant.h"
#include "foundation/base/time/parsing_failure.h"

namespace orv::base {

// Throws ParsingFailure for any text the form above does not allow: another character, a
// word other than day/days, a number where none fits, a missing part (1:30), two signs, an
// empty text or one of only white space.
TimeInterval TextToInterval(ConstData text);
// The interval, or null where TextToInterval throws.
NullOr<TimeInterval> TryTextToInterval(ConstData text);

// The reader of TextToInterval as a push stage, for values that arrive in pieces (a header
// field's value): the result does not depend on how the text was cut. Start begins a new
// text; Receive or ReceiveEnd throws ParsingFailure as soon as the text cannot be an
// interval, and the stream is then over. Result() is the interval after a ReceiveEnd that
// did not throw (zero before one). The reader's lexer, parser and automaton are made once, with the
// reader, which is used by one thread at a time.
class IntervalTextReceiver : public DataReceiver {
 public:
  using DataReceiver::Receive;

  IntervalTextReceiver();
  ~IntervalTextReceiver() override;
  IntervalTextReceiver(const IntervalTextReceiver&) = delete;
  IntervalTextReceiver& operator=(const IntervalTextReceiver&) = delete;

  void Start() override;
  void Receive(ConstData piece) override;
  void ReceiveEnd() override;
  TimeInterval Result() const;

 private:
  struct Machine;
  Machine& TheMachine() const;
  mutable std::unique_ptr<Machine> machine_;
};

// Writes the text form, as much as fits.
Buffer& operator<<(Buffer& out, TimeInterval interval);
USAsciiStringOfCapacity<33> IntervalToText(TimeInterval interval);

}  // namespace orv::base
