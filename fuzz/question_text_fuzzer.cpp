// Question files as the query tools read them: "Q:" and "x-relevant-when:" lines, answer
// lines of an earlier run, continuations and any other text. The questioner must route the
// same text to the same receivers whether the input arrives whole, in pieces chosen from
// the input or one byte at a time; every question it opens must be ended; nothing but a
// question or a dropped answer line may disappear (the echoed and questioned bytes come
// from the input); and the numbered result lines picked by the answer selector must not
// depend on the cut either.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/bytes/lines.h"
#include "content/evaluation/question_front_end.h"
#include "fuzz/fuzz_support.h"

using namespace orv::evaluation;
using namespace orv::base;

namespace {

class Log : public LineReceiver {
 public:
  explicit Log(std::string& text) : text_(text) {}
  void Start(std::uint64_t) override {
    fuzz::Check(!open_, "a question started twice");
    open_ = true;
    text_ += "<";
  }
  void Receive(ConstData d) override { text_.append(d.Start(), d.End()); }
  void ReceiveLineBreak(Range<unsigned long long>) override { text_ += "|"; }
  void ReceiveEnd(std::uint64_t) override {
    open_ = false;
    text_ += ">";
  }
  bool Open() const { return open_; }

 private:
  std::string& text_;
  bool open_ = false;
};

std::string Route(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& cuts,
                  bool copyOtherLines) {
  std::string echoed, asked;
  Log echo(echoed), questions(asked);
  echo.Start(0);
  Questioner questioner;
  questioner.copyOtherLines = copyOtherLines;
  LineMaker maker(questioner(echo, questions));
  maker.Start();
  fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* b, const std::uint8_t* e) {
    maker.Receive(ConstData(b, e));
  });
  maker.ReceiveEnd();
  fuzz::Check(!questions.Open(), "a question was never ended");
  return echoed + "\n--\n" + asked;
}

std::string Select(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& cuts,
                   std::uint64_t wanted) {
  std::string picked;
  Log out(picked);
  AnswerReceiver answers(out, wanted);
  LineMaker maker(answers);
  try {
    maker.Start();
    fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* b, const std::uint8_t* e) {
      maker.Receive(ConstData(b, e));
    });
    maker.ReceiveEnd();
  } catch (const NoMoreAnswers&) {
    picked += "!end";
  }
  fuzz::Check(answers.GetLastSeek() <= size, "last seek beyond the input");
  return picked + "@" + std::to_string(answers.GetLastSeek());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (bool copy : {false, true}) {
    const std::string whole = Route(data, size, {}, copy);
    fuzz::CheckEqual(Route(data, size, fuzz::CutsFor(data, size), copy), whole, "routed in pieces");
    fuzz::CheckEqual(Route(data, size, fuzz::EveryByte(size), copy), whole, "routed byte by byte");
  }
  const std::uint64_t wanted = size == 0 ? 0 : data[0] % 16;
  const std::string picked = Select(data, size, {}, wanted);
  fuzz::CheckEqual(Select(data, size, fuzz::CutsFor(data, size, 1), wanted), picked,
                   "selected in pieces");
  fuzz::CheckEqual(Select(data, size, fuzz::EveryByte(size), wanted), picked,
                   "selected byte by byte");
  return 0;
}
