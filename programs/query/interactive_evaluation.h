#pragma once

// The output and the line input of `vantel`'s interactive and input-file modes.
//
//   CoutLineReceiver   the line receiver every answer line goes through: standard output,
//                      or a file opened for writing with truncation
//   GetLineInput       one typed line from standard input, line end included; there is no
//                      line editing and the prompt is written by the caller
//   SendInvalidCharacterError[File]   the "E: " line of a question with a character the
//                      content encoding cannot hold
//
// Failures: a CoutLineReceiver whose file cannot be opened writes to standard output, like
// one without a name. A write, flush or close that fails (a full disk, a closed standard
// output) is kept, the first one with its error number, and told by Finish: the mode stops,
// the question being evaluated with it, and the program says so on standard error and ends
// with status 1. GetLineInput waits while a standard input that does not block has nothing
// yet (EAGAIN is no failure); it retries a failing read of standard input a bounded number
// of times, then writes "standard input: <reason>" on standard error, as for a question file
// that cannot be read, and takes it as the end of input (the status stays 0, as it does for
// such a file). A question file whose read fails
// part way (a pipe's too, copied up to its last whole line) has its whole lines answered, the
// question they left open too, before it is told of and skipped.
//
// Threads: the tool's one thread.
//
// Example:
//   CoutLineReceiver out("");                       // standard output
//   bool atEnd = false;
//   std::string line = GetLineInput("Q: ", atEnd);  // "1+1\n"

#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/base/bytes/lines.h"
#include "content/evaluation/eval_context.h"
#include "foundation/base/time/clock.h"
#include "relevance/engine/evaluation_pacing.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_interruption.h"
#include "programs/query/vantel_eval_context.h"

namespace orv::base {
class CharacterSetResult;
}  // namespace orv::base

namespace orv::vantel {

class CoutLineReceiver;

// The evaluation context of the interactive mode: Ctrl+C (SIGINT) while a question is
// evaluated ends that question with an "E: " line and the mode goes on at the next prompt;
// at the prompt SIGINT keeps its default action and ends the program. The engine sees the
// context as its interrupter (InspectorContextMaintainer::CurrentInterrupter).
//
// The signal's handler is installed only while a question is evaluated (QuestionScope);
// it only sets a flag, which the engine's interruption checks read. Answers that can no
// longer be written end the question being evaluated too (StopWhenLost), in both modes, and
// in the input-file mode a reader of the answers that has gone.
//
// The reader is looked at by the engine's own checks, on the program's one thread: a check
// costs a decrement; every so many checks one reads the clock, their number following the
// checks' pace so that about four reads fall in kReaderLookInterval, and at most
// kMostChecksBetweenClockReads; the first clock read kReaderLookInterval after the last look
// polls the output. A slow check after a fast run would wait that many checks, so each look
// arms the CheckAlarm (vantel_eval_context.h): once it has rung the next check reads the
// clock and looks, within one slow check of the reader's leaving. The first check looks at
// once.
class InterruptibleEvalContext : public evaluation::EvalContext,
                                 public relevance_engine::InspectorInterrupter {
 public:
  // The least time between two looks at the reader: the co-process's check interval.
  static constexpr base::TimeInterval kReaderLookInterval = VANTELEvalContext::kCheckInterval;
  static constexpr std::uint32_t kMostChecksBetweenClockReads = 64;

  // time: the clock the looks at the reader are paced by.
  // alarm: what rings once the checks have not looked for a while.
  explicit InterruptibleEvalContext(
      const relevance_engine::PacingTimeSource& time = relevance_engine::RealPacingTimeSource(),
      CheckAlarm& alarm = RealCheckAlarm());
  ~InterruptibleEvalContext() override;

  // While output is set (not null), a question is also ended once the answers can no
  // longer be written to it: the input-file mode too, which SIGINT ends as a whole. With
  // readerToo, also once the output's reader has gone (a pipe's or a socket's, see above):
  // nothing is written while a question runs, so no write would fail.
  void StopWhenLost(const CoutLineReceiver* output, bool readerToo = false);

  // SIGINT asks for an interruption from construction to destruction.
  class QuestionScope {
   public:
    QuestionScope();
    QuestionScope(const QuestionScope&) = delete;
    QuestionScope& operator=(const QuestionScope&) = delete;
    ~QuestionScope();

   private:
    struct sigaction previous {};
  };

  bool TooSoon() const override;
  // Throws QuestionInterrupted.
  void ThrowInterruptingEvent() const override;

 private:
  // The check that reads the clock: whether a look due now finds the reader gone.
  bool ReaderGoneAtThisLook() const;

  const relevance_engine::PacingTimeSource& timeSource;
  CheckAlarm& alarm;
  const CoutLineReceiver* watched = nullptr;
  bool readerWatched = false;
  // The checks until the next clock read, and how many there were before it.
  mutable std::uint32_t checksToClock = 0;
  mutable std::uint32_t checksBetweenClockReads = 1;
  mutable base::TimeMark lastClockRead;
  mutable base::TimeMark lastLook;
  mutable bool looked = false;
};

// The interruption of a question by SIGINT.
class QuestionInterrupted : public relevance_engine::InspectorInterruption {};

class CoutLineReceiver : public base::LineReceiver {
 public:
  // location: UTF-8 path; empty for standard output.
  explicit CoutLineReceiver(const std::string& location);
  CoutLineReceiver(const CoutLineReceiver&) = delete;
  CoutLineReceiver& operator=(const CoutLineReceiver&) = delete;
  ~CoutLineReceiver() override;

  // Pushes what is written so far (the prompt, which ends no line).
  void Flush();
  // Whether a write or flush has failed: the answers since are lost.
  bool Failed() const { return error != 0; }
  // Whether the output's reader has gone (a pipe or socket reporting POLLERR or POLLHUP):
  // what is written next is lost.
  bool ReaderGone() const;
  // Flushes, closes a file of its own, and writes "vantel: <where>: <reason>" to standard
  // error when any write, the flush or the close failed; false then. Once only; nothing is
  // written after it.
  bool Finish();

  // The stream's ends write nothing: the file is flushed at each line break and closed by
  // the destructor, and an answer file holds only the lines.
  void Start(std::uint64_t) override {}
  // Writes the bytes up to the first zero byte; a prefix at line start is left out.
  void Receive(base::ConstData data) override;
  void ReceiveLineBreak(base::Range<unsigned long long>) override;
  void ReceiveEnd(std::uint64_t) override {}  // see Start

  // Removed from the start of a line that begins with it; empty in the console modes.
  std::string prefix;

 private:
  // Keeps the first failure of the stream.
  void Check();

  std::FILE* file = stdout;
  bool atLineStart = true;
  bool finished = false;
  int error = 0;
  std::string location;
};

// One line of standard input with its line end; atEnd with an empty text at the end of
// input, after a line feed was written to standard output. A last line without a line end
// is dropped: the end of input is reported in its place.
std::string GetLineInput(const char* prompt, bool& atEnd);

void SendInvalidCharacterError(CoutLineReceiver& out, const base::CharacterSetResult& result);
void SendInvalidCharacterErrorFile(CoutLineReceiver& out, const base::CharacterSetResult& result,
                                   const std::string& fileName);
// "E: " and the text; with an empty text the message about "VANTELDumpInspectorsFilePath".
void SendInvalidDumpInspectorsFileError(CoutLineReceiver& out, const std::string& text);

}  // namespace orv::vantel
