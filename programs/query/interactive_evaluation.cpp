#include "programs/query/interactive_evaluation.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "foundation/base_services/file_line_reader.h"
#include "foundation/base_services/temporary_files.h"
#include "foundation/base/text/local8bit.h"
#include "content/evaluation/eval_context.h"
#include "content/evaluation/expression_message_maker.h"
#include "content/evaluation/guard_receivers.h"
#include "content/evaluation/line_transcoder.h"
#include "content/evaluation/question_front_end.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/open_file.h"
#include "inspectors/system/process_table.h"
#include "foundation/charsets/character_set.h"
#include "foundation/charsets/encoding_startup.h"
#include "foundation/base/text/icu_result.h"
#include "programs/query/linux_vantel.h"
#include "programs/query/vocabulary_dump.h"

using namespace orv::evaluation;
using namespace orv::system;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::charsets;
using namespace orv::files;

namespace orv::vantel {

namespace {

const char sPrompt[] = "Q: ";
const Range<unsigned long long> kNoBreak{0, 0};
// A read of standard input that keeps failing without reaching the end is given up after
// this many tries, so a broken terminal cannot keep the tool spinning.
constexpr int kReadRetries = 100;

ConstData Bytes(const std::string& s) {
  return ConstData(s.data(), s.size());
}

template <class E>
UStringRef<E> RefOf(const std::string& s) {
  const auto* p = reinterpret_cast<const typename E::Unit*>(s.data());
  return UStringRef<E>(p, p + s.size());
}

template <class Text>
std::string StringOf(const Text& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

std::string WithoutLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  return line;
}

// The front end of both modes: message maker, guard, asker and questioner over out, with
// the vocabulary visitor when a dump file is asked for (its destructor writes the dump).
// Answers are written in the local encoding. With a transcoder (content to local encoding,
// over out) the echoed lines go through it: question files echo their lines, which reach
// the front end as content text.
struct FrontEnd {
  FrontEnd(EvalContext* context, CoutLineReceiver& out, bool showTime, bool showTypes,
           bool interactive, LineTranscoder* transcoder = nullptr)
      : messages(messageBuffer, messageBuffer + sizeof messageBuffer),
        guard(context, true),
        asker(false) {
    LineReceiver& echoed = transcoder != nullptr ? static_cast<LineReceiver&>(*transcoder) : out;
    asker.echoOutput = &echoed;
    try {
      if (visitor.SetDumpFile())
        asker.expressionVisitor = &visitor;
    } catch (const InvalidInspectorsDumpFile& e) {
      SendInvalidDumpInspectorsFileError(out, e.Message());
    } catch (...) {
      SendInvalidDumpInspectorsFileError(out, std::string());
    }
    asker.echoQuestion = !interactive;
    asker(out, guard, messages, true, showTime, true, showTypes);
    lines = &questioner(echoed, asker);
    questioner.copyOtherLines = true;
    lines->Start(0);
  }

  VANTELExpressionVisitor visitor;
  unsigned char messageBuffer[1024];
  ExpressionMessageMaker messages;
  vantelGuardReceiver guard;
  QuestionAsker asker;
  Questioner questioner;
  LineReceiver* lines = nullptr;
};

// The usage-statistics configuration is read again at the start of each mode, from the
// statistics folder of the global data folder.
void RefreshStatistics(EvalContext* context) {
  ProcessTable::TheProcessTable().RefreshConfigurationStatistics(
      context->globalLocation().Child(U8(cRESERVED_USAGE_DIRECTORY_STATISTICS)));
}

// As perror writes it: the name, a colon, a space and the reason.
void ReportFileError(const std::string& name, const char* reason) {
  std::string local = StringOf(base::UnixPlatform::MakeLocalString(RefOf<UTF8>(name)));
  std::fprintf(stderr, "%s: %s\n", local.c_str(), reason);
}

// The file model reads by position, which a pipe, a terminal or a socket cannot give: such
// an input is copied whole into a temporary file, which is then read like any other. The
// location to read: the file's own, or the copy's (held by copy). A read of the input that
// fails part way leaves the copy with the whole lines before it, and its error number in
// failure, to be told of once they are answered.
FileLocation ReadableLocation(const std::string& name, std::optional<TemporaryFileLocation>& copy,
                              int& failure) {
  failure = 0;
  FileLocation location(RefOf<UTF8>(name));
  AutoUString<Local8Bit> path = location.LibPath();
  const char* local = reinterpret_cast<const char*>(path.begin());
  struct stat status;
  // A name that cannot be looked at, a file and a folder: the reader reports them itself.
  if (::stat(local, &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))
    return location;
  int fd = ::open(local, O_RDONLY | O_CLOEXEC);
  if (fd == -1)
    ThrowFileError(location, errno);
  try {
    copy.emplace();
    FileWritingPath out(*copy, OpenExistingFile);
    FileWriter writer(out, 0);
    unsigned char buffer[65536];
    uint64_t copied = 0;
    uint64_t wholeLines = 0;  // the bytes up to the last line end copied
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n == 0)
        break;
      if (n < 0) {
        if (errno == EINTR)
          continue;
        failure = errno;
        break;
      }
      writer << ConstData(buffer, buffer + n);
      for (ssize_t i = n; i-- > 0;) {
        if (buffer[i] == '\n' || buffer[i] == '\r') {
          wholeLines = copied + uint64_t(i) + 1;
          break;
        }
      }
      copied += uint64_t(n);
    }
    // A line the failure cut short is no question.
    if (failure != 0)
      out.SetLength(wholeLines);
    out.Close();
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return *copy;
}

// Waits until descriptor can be read (or is at its end); 0, else the error number of the
// wait.
int WaitUntilReadable(int descriptor) {
  pollfd wanted{descriptor, POLLIN, 0};
  for (;;) {
    if (::poll(&wanted, 1, -1) >= 0)
      return 0;
    if (errno != EINTR)
      return errno;
  }
}

// Set by SIGINT while a question is evaluated; read by the engine's interruption checks.
volatile std::sig_atomic_t interruptRequested = 0;

void RequestInterruption(int) {
  interruptRequested = 1;
}

}  // namespace

// ---- InterruptibleEvalContext --------------------------------------------------------------

InterruptibleEvalContext::InterruptibleEvalContext(const relevance_engine::PacingTimeSource& time,
                                                   CheckAlarm& alarm_)
    : EvalContext(nullptr), timeSource(time), alarm(alarm_) {}

InterruptibleEvalContext::~InterruptibleEvalContext() = default;

InterruptibleEvalContext::QuestionScope::QuestionScope() {
  interruptRequested = 0;
  struct sigaction action {};
  action.sa_handler = &RequestInterruption;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: nothing the evaluation waits on should outlast the key.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, &previous);
}

InterruptibleEvalContext::QuestionScope::~QuestionScope() {
  sigaction(SIGINT, &previous, nullptr);
  // A key that came after the last check belongs to no question.
  interruptRequested = 0;
}

void InterruptibleEvalContext::StopWhenLost(const CoutLineReceiver* output, bool readerToo) {
  watched = output;
  readerWatched = output != nullptr && readerToo;
  checksToClock = 0;
  checksBetweenClockReads = 1;
  looked = false;
  // Between questions nothing is looked at.
  if (!readerWatched)
    alarm.Disarm();
}

bool InterruptibleEvalContext::TooSoon() const {
  if (interruptRequested != 0 || (watched != nullptr && watched->Failed()))
    return false;
  if (!readerWatched)
    return true;
  // Most checks come nanoseconds apart: a clock read at each would cost more than their
  // work, and a look (a system call) far more.
  if (checksToClock > 0 && !alarm.Rung()) {
    --checksToClock;
    return true;
  }
  return !ReaderGoneAtThisLook();
}

bool InterruptibleEvalContext::ReaderGoneAtThisLook() const {
  const TimeMark now = timeSource.Now();
  // The checks just counted took `since`: at that pace, a quarter of the interval's worth
  // of checks until the next read. A late look only ends later a question whose answers
  // nobody reads any more.
  const std::int64_t since = (now - lastClockRead).Microseconds();
  const std::int64_t quarter = kReaderLookInterval.Microseconds() / 4;
  const std::int64_t counted = checksBetweenClockReads;
  const std::int64_t next = since > 0 ? quarter * counted / since : 2 * counted;
  checksBetweenClockReads =
      static_cast<std::uint32_t>(std::clamp<std::int64_t>(next, 1, kMostChecksBetweenClockReads));
  checksToClock = checksBetweenClockReads - 1;
  lastClockRead = now;
  // Rung: the checks since the last look took long, whatever their count.
  if (!alarm.Rung() && looked && now - lastLook < kReaderLookInterval)
    return false;
  looked = true;
  lastLook = now;
  alarm.Arm();
  return watched->ReaderGone();
}

void InterruptibleEvalContext::ThrowInterruptingEvent() const {
  interruptRequested = 0;
  throw QuestionInterrupted();
}

namespace {

// The context ends its question once the answers to out are lost, for as long as it lives.
class LostAnswersStop {
 public:
  // readerToo: a reader of out that has gone ends the question too.
  LostAnswersStop(EvalContext* context, const CoutLineReceiver& out, bool readerToo = false)
      : interruptible(dynamic_cast<InterruptibleEvalContext*>(context)) {
    if (interruptible != nullptr)
      interruptible->StopWhenLost(&out, readerToo);
  }
  LostAnswersStop(const LostAnswersStop&) = delete;
  LostAnswersStop& operator=(const LostAnswersStop&) = delete;
  ~LostAnswersStop() {
    if (interruptible != nullptr)
      interruptible->StopWhenLost(nullptr);
  }

 private:
  InterruptibleEvalContext* interruptible;
};

}  // namespace

// ---- CoutLineReceiver ---------------------------------------------------------------------

CoutLineReceiver::CoutLineReceiver(const std::string& location_) : location(location_) {
  if (location.empty())
    return;
  AutoUString<Local8Bit> local = base::UnixPlatform::MakeLocalString(RefOf<UTF8>(location));
  // A file that cannot be opened leaves the answers on standard output.
  std::FILE* opened = std::fopen(StringOf(local).c_str(), "we");
  if (opened != nullptr)
    file = opened;
  else
    location.clear();
}

CoutLineReceiver::~CoutLineReceiver() {
  Finish();
}

bool CoutLineReceiver::ReaderGone() const {
  pollfd looked{fileno(file), 0, 0};
  int result;
  do {
    result = ::poll(&looked, 1, 0);
  } while (result < 0 && errno == EINTR);
  return result > 0 && (looked.revents & (POLLERR | POLLHUP)) != 0;
}

void CoutLineReceiver::Check() {
  if (error == 0 && std::ferror(file))
    error = errno != 0 ? errno : EIO;
}

void CoutLineReceiver::Flush() {
  errno = 0;
  std::fflush(file);
  Check();
}

bool CoutLineReceiver::Finish() {
  if (finished)
    return error == 0;
  finished = true;
  errno = 0;
  if (std::fflush(file) != 0)
    Check();
  if (file != stdout && std::fclose(file) != 0 && error == 0)
    error = errno != 0 ? errno : EIO;
  if (error == 0)
    return true;
  const std::string where =
      location.empty() ? std::string("standard output")
                       : StringOf(base::UnixPlatform::MakeLocalString(RefOf<UTF8>(location)));
  std::fprintf(stderr, "vantel: the answers could not be written to %s: %s\n", where.c_str(),
               std::strerror(error));
  return false;
}

void CoutLineReceiver::Receive(ConstData data) {
  const unsigned char* start = data.Start();
  const unsigned char* end = data.End();
  const void* zero = std::memchr(start, 0, data.Length());
  if (zero != nullptr)
    end = static_cast<const unsigned char*>(zero);
  if (atLineStart && !prefix.empty() && std::size_t(end - start) >= prefix.size() &&
      std::memcmp(start, prefix.data(), prefix.size()) == 0)
    start += prefix.size();
  errno = 0;
  std::fwrite(start, 1, std::size_t(end - start), file);
  Check();
  atLineStart = false;
}

void CoutLineReceiver::ReceiveLineBreak(Range<unsigned long long>) {
  errno = 0;
  std::fputc('\n', file);
  std::fflush(file);
  Check();
  atLineStart = true;
}

// ---- line input ---------------------------------------------------------------------------

std::string GetLineInput(const char*, bool& atEnd) {
  atEnd = false;
  std::string line;
  char buffer[1024];
  int retries = 0;
  int error = 0;
  for (;;) {
    errno = 0;
    if (std::fgets(buffer, sizeof buffer, stdin) == nullptr) {
      if (std::ferror(stdin) && !std::feof(stdin)) {
        error = errno != 0 ? errno : EIO;
        std::clearerr(stdin);
        // An input that does not block and has nothing yet has failed in nothing: the
        // writer has not written. It is waited for, however long that takes.
        if (error == EAGAIN || error == EWOULDBLOCK) {
          error = WaitUntilReadable(fileno(stdin));
          if (error == 0)
            continue;
        } else if (++retries < kReadRetries) {
          continue;
        }
      }
      break;
    }
    // The C library hands out what came before an EAGAIN with the stream's error set.
    if (std::ferror(stdin) && !std::feof(stdin))
      std::clearerr(stdin);
    std::size_t n = std::strlen(buffer);
    if (n == 0)
      break;
    line.append(buffer, n);
    if (buffer[n - 1] == '\n' || buffer[n - 1] == '\r')
      return line;
  }
  // An input that cannot be read is said, as a question file that cannot be read is: the
  // run is no quiet empty one.
  if (error != 0)
    ReportFileError("standard input", std::strerror(error));
  // The end of input: a last line that was never finished is no question, and is dropped.
  std::fputc('\n', stdout);
  std::fflush(stdout);
  atEnd = true;
  return std::string();
}

void SendInvalidCharacterError(CoutLineReceiver& out, const CharacterSetResult& result) {
  out.Receive(ConstData("E: Relevance expressions are restricted to ZQF character set. "));
  out.Receive(ConstData("Invalid character: "));
  out.Receive(Bytes(result.InvalidText()));
  out.ReceiveLineBreak(kNoBreak);
}

void SendInvalidCharacterErrorFile(CoutLineReceiver& out, const CharacterSetResult& result,
                                   const std::string& fileName) {
  out.Receive(ConstData("E: Relevance expressions are restricted to ZQF character set. "));
  out.Receive(ConstData("Invalid character: "));
  out.Receive(Bytes(result.InvalidText()));
  out.Receive(ConstData(" included in file: "));
  out.Receive(Bytes(StringOf(base::UnixPlatform::MakeLocalString(RefOf<UTF8>(fileName)))));
  out.ReceiveLineBreak(kNoBreak);
}

void SendInvalidDumpInspectorsFileError(CoutLineReceiver& out, const std::string& text) {
  out.Receive(ConstData("E: "));
  if (text.empty())
    out.Receive(
        ConstData("Unable to use the file path from variable VANTELDumpInspectorsFilePath"));
  else
    out.Receive(Bytes(text));
  out.ReceiveLineBreak(kNoBreak);
}

// ---- the modes -----------------------------------------------------------------------------

bool LinuxVANTEL::Evaluate(EvalContext* context) {
  RefreshStatistics(context);
  CoutLineReceiver out(outputFile);
  LostAnswersStop stop(context, out);
  FrontEnd front(context, out, true, showTypes, true);

  CharacterSet local(GetLocalEncodingName(), CharacterSet::StopOnInvalidCharacter, true);
  CharacterSet content(GetZQFEncodingName(), CharacterSet::StopOnInvalidCharacter, true);
  for (;;) {
    {
      // The prompt ends the question before it, which is evaluated here.
      InterruptibleEvalContext::QuestionScope interruptible;
      front.lines->Receive(ConstData(sPrompt));
    }
    out.Flush();
    // Answers that cannot be written are not asked for any more.
    if (out.Failed())
      break;
    bool atEnd = false;
    std::string line = WithoutLineEnd(GetLineInput(sPrompt, atEnd));
    if (atEnd)
      break;
    AutoUString<UTF8> utf8;
    AutoUString<Local8Bit> converted;
    CharacterSetResult result = local.ConvertToUTF8(RefOf<Local8Bit>(line), utf8);
    if (result.IsSuccess())
      result = content.ConvertFromUTF8(utf8.Ref(), converted);
    ProcessTable::TheProcessTable().BeginLoopOnFirstUse();
    front.asker.ResetTimer();
    if (!result.IsSuccess()) {
      SendInvalidCharacterError(out, result);
      front.lines->Start(0);
      continue;
    }
    front.lines->Receive(ConstData(converted.begin(), converted.SizeInUnits()));
    front.lines->ReceiveLineBreak(kNoBreak);
  }
  // The question line the last prompt opened holds nothing: it is never evaluated.
  return out.Finish();
}

bool LinuxVANTEL::Evaluate(int, char**, EvalContext* context) {
  if (inputFiles.empty())
    return true;
  RefreshStatistics(context);
  ProcessTable::TheProcessTable().BeginLoopOnFirstUse();
  CoutLineReceiver out(outputFile);
  LostAnswersStop stop(context, out, true);
  LineTranscoder toLocal(&out, GetZQFNamedTextEncoding(), GetLocalEncoding(), true);
  toLocal.Start(0);
  FrontEnd front(context, out, showTime, showTypes, false, &toLocal);

  CharacterSet content(GetZQFEncodingName(), CharacterSet::StopOnInvalidCharacter, true);
  for (const std::string& name : inputFiles) {
    // Answers that cannot be written are not worked out any more.
    if (out.Failed())
      break;
    try {
      std::optional<TemporaryFileLocation> copy;
      int copyFailure = 0;
      FileLocation location = ReadableLocation(name, copy, copyFailure);
      for (FileLineReader reader(location, FileLineReader::InvalidLines::Report);
           reader.Unfinished() && !out.Failed(); ++reader) {
        // The reader has decoded the line from the local encoding; it goes to the front end
        // in the content encoding, which the guard decodes: each line is decoded once. A
        // line that fails either step is told of, and the file goes on.
        AutoUString<Local8Bit> converted;
        const bool decoded = reader.Invalid() == nullptr;
        CharacterSetResult result =
            decoded ? content.ConvertFromUTF8(reader.Line(), converted) : *reader.Invalid();
        if (!decoded || !result.IsSuccess()) {
          // The question before it is answered first; the line itself is not asked.
          front.questioner.Interrupt();
          SendInvalidCharacterError(out, result);
          continue;
        }
        front.lines->Receive(ConstData(converted.begin(), converted.SizeInUnits()));
        front.lines->ReceiveLineBreak(kNoBreak);
      }
      if (copyFailure != 0)
        ThrowFileError(FileLocation(RefOf<UTF8>(name)), copyFailure);
      front.lines->ReceiveEnd(0);
      front.lines->Start(0);
    } catch (const CharacterSetResult& result) {
      SendInvalidCharacterErrorFile(out, result, name);
      front.lines->Start(0);
    } catch (const FileIOError& error) {
      // The lines read before the failure were whole: the question they left open is
      // answered, and the next file starts on a line of its own.
      front.questioner.Interrupt();
      ReportFileError(name, error.GetCode() != 0 ? std::strerror(error.GetCode()) : error.what());
      front.lines->Start(0);
    } catch (const std::exception& error) {
      front.questioner.Interrupt();
      ReportFileError(name, error.what());
      front.lines->Start(0);
    }
  }
  return out.Finish();
}

}  // namespace orv::vantel
