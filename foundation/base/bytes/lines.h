#pragma once

// Line streams: a byte stream cut into lines and line breaks.
//
//   LineReceiver     receives lines: Start(offset), the text of each line in
//                    Receive pieces, ReceiveLineBreak(range) after each line
//                    that has a break, ReceiveEnd(offset)
//   LineMaker        a DataReceiver that cuts the bytes it receives into lines
//                    for a LineReceiver
//   LineListMaker    a LineReceiver that collects the lines as UTF-8 texts
//   LineFlattener    a LineReceiver that writes the lines back to a
//                    DataReceiver with a chosen break sequence between them
//   WSSplit          splits a character string into tokens at white space (or
//                    at any bytes a predicate selects)
//
// The line contract (what a LineReceiver sees from a LineMaker):
// 1. Start once, with the offset of the first byte (0 unless the maker was
//    started at another offset).
// 2. The text of a line arrives in one or more Receive calls and never holds
//    a carriage return (0x0D) or line feed (0x0A). A line longer than a
//    received chunk arrives in several pieces; how it is cut carries no
//    meaning. An empty line produces no Receive at all.
// 3. After the text of a line, ReceiveLineBreak gives the stream offsets of
//    its break: one byte for a lone CR or LF, two for CR followed by LF.
//    LF CR is two breaks, CR CR two breaks. Every byte of the stream is in
//    exactly one Receive or break range, in order.
// 4. ReceiveEnd once, with the offset just past the last byte. A last line
//    without a break ends there with no break reported.
// A break is reported only once the byte after it is seen (or at the end),
// so a CR that ends one chunk and an LF that starts the next are one break.
// Lines have no length limit: the maker holds no line, only one pending byte.
//
// Runs of lines. A LineMaker hands each received chunk on as one run
// (ReceiveLines): the raw bytes of a stretch of the stream and the offset of
// its first byte. A run carries exactly the lines and breaks of those bytes
// under the contract above; it may begin and end inside a line, and every
// break lies wholly inside one run (a CR LF pair is never cut, and a CR that
// ends a run is a break on its own). The default ReceiveLines cuts the run
// into the Receive and ReceiveLineBreak calls it stands for, so a receiver
// that implements only those sees the same events as before. A stage that
// only forwards or digests body lines overrides it to pass the run on whole
// and must give the same results as for the single events. A class that
// derives from such a stage and overrides Receive or ReceiveLineBreak must
// override ReceiveLines too (LineReceiver::ReceiveLines cuts the run).
//
// Ranges passed to Receive are valid only during the call. Exceptions of a
// receiver propagate to the producer; the makers throw nothing of their own.
// Every object here is used by one thread at a time; LineReceiver::Ignore()
// is stateless and may be shared.
//
// Example:
//   std::vector<CopiedUString<UTF8>> lines;
//   LineListMaker list;
//   LineMaker maker(list(lines));
//   StartReceiveAndEnd(maker, ConstData("a\r\nb\n"));  // lines: "a", "b", ""
//
//   std::string out;
//   StringReceiver collect(out);
//   LineFlattener flattener;
//   LineMaker toLf(flattener(ConstData("\n"), collect));
//   StartReceiveAndEnd(toLf, ConstData("x\r\ny\rz"));  // out: "x\ny\nz"
//
//   std::vector<std::string> words =
//       WSSplit::predicateSplit("  a  bc d ", WSSplit::isspaceWrapper);  // a, bc, d

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/range.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/text/ustring.h"

namespace orv::base {

class LineReceiver {
 public:
  virtual ~LineReceiver();
  virtual void Start(std::uint64_t offset) = 0;
  // Text of the current line, never holding CR or LF.
  virtual void Receive(ConstData text) = 0;
  // The break that ends the current line: [begin, end) stream offsets.
  virtual void ReceiveLineBreak(Range<unsigned long long> lineBreak) = 0;
  virtual void ReceiveEnd(std::uint64_t offset) = 0;
  // A run of lines and breaks whose first byte has the given offset (see
  // "Runs of lines" above). By default: the Receive and ReceiveLineBreak
  // calls the run stands for.
  virtual void ReceiveLines(ConstData run, std::uint64_t offset);

  // The process's one receiver that drops everything (runs included).
  static LineReceiver& Ignore();

 protected:
  constexpr LineReceiver() = default;
  LineReceiver(const LineReceiver&) = default;
  LineReceiver& operator=(const LineReceiver&) = default;
};

class IgnoreLineReceiver : public LineReceiver {
 public:
  constexpr IgnoreLineReceiver() = default;
  void Start(std::uint64_t) override {}
  void Receive(ConstData) override {}
  void ReceiveLineBreak(Range<unsigned long long>) override {}
  void ReceiveEnd(std::uint64_t) override {}
};

// The first CR or LF in [p, end), or end: the scan every line splitter uses,
// sixteen bytes at a time where the processor allows.
const unsigned char* FindLineBreakByte(const unsigned char* p, const unsigned char* end);

// Cuts a byte stream into lines for a LineReceiver. The target is borrowed
// and must outlive the stream. A maker may serve one stream after another:
// Start clears what the previous one left.
class LineMaker : public DataReceiver {
 public:
  using DataReceiver::Receive;

  // Unbound: bind a target before Start.
  LineMaker() = default;
  explicit LineMaker(LineReceiver& target) : target_(&target) {}
  // Binds target and returns the maker as the stage to push into.
  DataReceiver& operator()(LineReceiver& target);

  // Starts at offset 0.
  void Start() override { Start(0); }
  // Starts a stream whose first byte has the given offset.
  void Start(std::uint64_t offset);
  void Receive(ConstData d) override;
  void ReceiveEnd() override;

  // Offset of the next byte.
  std::uint64_t Position() const { return position_; }

 private:
  LineReceiver* target_ = nullptr;
  std::uint64_t position_ = 0;
  unsigned char pendingBreak_ = 0;  // 0, CR or LF: seen but not yet reported
};

// Collects lines into a caller's vector of UTF-8 texts, taking the bytes as
// UTF-8 without validation. Start empties the vector. Every line is added,
// the last one also when it is empty, so "a\nb\n" gives "a", "b", "" and an
// empty stream gives one empty line. The vector is borrowed.
class LineListMaker : public LineReceiver {
 public:
  LineListMaker() = default;
  explicit LineListMaker(std::vector<CopiedUString<UTF8>>& list) : list_(&list) {}
  // Binds the list and returns the maker as the receiver to push into.
  LineReceiver& operator()(std::vector<CopiedUString<UTF8>>& list);

  void Start(std::uint64_t offset) override;
  void Receive(ConstData text) override;
  virtual void Receive(const UStringRef<UTF8>& text);
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(std::uint64_t offset) override;

 private:
  AutoUString<UTF8> line_;
  std::vector<CopiedUString<UTF8>>* list_ = nullptr;
};

// Writes the lines to a DataReceiver with lineBreak in place of every break
// of the stream (an empty lineBreak removes the breaks). ReceiveEnd ends the
// target and unbinds it. The break bytes and the target are borrowed and
// must outlive the stream.
class LineFlattener : public LineReceiver {
 public:
  LineFlattener() = default;
  LineFlattener(ConstData lineBreak, DataReceiver& target)
      : lineBreak_(lineBreak), target_(&target) {}
  LineReceiver& operator()(ConstData lineBreak, DataReceiver& target);

  void Start(std::uint64_t offset) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(std::uint64_t offset) override;

 private:
  ConstData lineBreak_;
  DataReceiver* target_ = nullptr;
};

// Reads the whole reader into a LineMaker bound to receiver (ReadReader of
// foundation/base/bytes/stream.h); the stream starts at offset 0.
void ReadReader(DataReader& reader, LineReceiver& receiver);

// Tokens of a character string. A predicate marks the separator bytes;
// separators at the start, at the end and in runs make no empty tokens.
namespace WSSplit {

using Predicate = bool (*)(char);

// The C library's white-space classification (isspace) of the byte, taken
// as a value 0..255; it follows the process's locale.
bool isspaceWrapper(char c);

template <typename It>
class Splitter {
 public:
  Splitter() = default;
  Splitter(It begin, It end, Predicate predicate) { init(begin, end, predicate); }

  void init(It begin, It end, Predicate predicate) {
    predicate_ = predicate;
    end_ = end;
    tokenBegin_ = begin;
    position_ = begin;
  }

  // The next token [first, second); both equal the end when none is left.
  std::pair<It, It> nextToken() {
    It p = position_;
    while (p != end_ && predicate_(*p))
      ++p;
    tokenBegin_ = p;
    while (p != end_ && !predicate_(*p))
      ++p;
    position_ = p;
    if (tokenBegin_ == end_)
      return {end_, end_};
    return {tokenBegin_, p};
  }

 private:
  Predicate predicate_ = nullptr;
  It end_{};
  It tokenBegin_{};
  It position_{};
};

using CharPtrSplitter = Splitter<const char*>;

// The tokens of [begin, end) replace the contents of out.
void predicateSplit(const char* begin, const char* end, std::vector<std::string>& out,
                    Predicate predicate);
std::vector<std::string> predicateSplit(const char* begin, const char* end, Predicate predicate);
void predicateSplit(const std::string& text, std::vector<std::string>& out, Predicate predicate);
std::vector<std::string> predicateSplit(const std::string& text, Predicate predicate);

}  // namespace WSSplit

}  // namespace orv::base
