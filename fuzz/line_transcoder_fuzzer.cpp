// Lines transcoded from one character set to another on their way to the answer file. Any
// bytes may arrive: the transcoder must give the same lines whether they arrive whole, in
// pieces chosen from the input (cutting characters apart) or one byte at a time; a line
// that does not convert becomes its error line and never ends the stream; and every line
// break of the input reaches the output.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/text/named_encoding.h"
#include "content/evaluation/line_transcoder.h"
#include "fuzz/fuzz_support.h"

using namespace orv::evaluation;
using namespace orv::base;

namespace {

class Log : public LineReceiver {
 public:
  explicit Log(std::string& text) : text_(text) {}
  void Start(std::uint64_t) override {}
  void Receive(ConstData d) override { text_.append(d.Start(), d.End()); }
  void ReceiveLineBreak(Range<unsigned long long>) override {
    ++breaks;
    text_ += "|";
  }
  void ReceiveEnd(std::uint64_t) override { text_ += "$"; }
  std::size_t breaks = 0;

 private:
  std::string& text_;
};

const char* const kSets[][2] = {
    {"UTF-8", "ISO-8859-1"}, {"windows-1252", "UTF-8"}, {"Shift_JIS", "UTF-8"},
    {"UTF-8", "Shift_JIS"},  {"EUC-KR", "UTF-16LE"},
};

std::string Transcode(const std::uint8_t* data, std::size_t size,
                      const std::vector<std::size_t>& cuts, unsigned pair, bool report,
                      std::size_t& breaks) {
  std::string out;
  Log log(out);
  LineTranscoder transcoder(&log, IANANamedTextEncoding(kSets[pair][0]),
                            IANANamedTextEncoding(kSets[pair][1]), report);
  LineMaker maker(transcoder);
  maker.Start();
  fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* b, const std::uint8_t* e) {
    maker.Receive(ConstData(b, e));
  });
  maker.ReceiveEnd();
  breaks = log.breaks;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const unsigned pair = data[0] % (sizeof kSets / sizeof kSets[0]);
  const bool report = (data[0] & 0x80) != 0;
  ++data;
  --size;
  std::size_t breaks = 0, again = 0;
  const std::string whole = Transcode(data, size, {}, pair, report, breaks);
  fuzz::CheckEqual(Transcode(data, size, fuzz::CutsFor(data, size), pair, report, again), whole,
                   "transcoded in pieces");
  fuzz::CheckEqual(Transcode(data, size, fuzz::EveryByte(size), pair, report, again), whole,
                   "transcoded byte by byte");
  std::size_t inputBreaks = 0;
  for (std::size_t i = 0; i < size; ++i)
    if (data[i] == '\n' || (data[i] == '\r' && (i + 1 == size || data[i + 1] != '\n')))
      ++inputBreaks;
  // A last line without a break gets an empty one.
  fuzz::Check(breaks == inputBreaks || breaks == inputBreaks + 1, "line breaks lost or added");
  return 0;
}
