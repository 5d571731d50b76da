/*
 * Keeps an append-only text log of application starts and ends with numbered report markers, and
 * reads it back as counts and events. Every record goes through Append, which first drops a
 * half-written tail, so each new record begins at a line start. The two readers reopen the log on
 * each call, walk it with LineReader and share the field parsers above them. Their positions are
 * relative to baseOffset_, which RewindToMark sets and PurgeToMark and Reset bring back to zero.
 * Application and report records need Startup first; Shutdown writes the closing ends and then
 * turns recording off.
 */
#include "agent/telemetry/measure_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "foundation/files/file_operations.h"
#include "agent/telemetry/byte_text.h"

using namespace orv::system;
using namespace orv::base;
using namespace orv::files;

namespace orv::telemetry {

namespace {

// Drops the fraction, so a time read back from the log can be up to a second earlier than the one
// recorded.
std::uint32_t Seconds(Instant t) {
  return static_cast<std::uint32_t>(t.Microseconds() / 1000000);
}

Instant FromSeconds(std::uint64_t seconds) {
  return Instant(static_cast<std::int64_t>(seconds) * 1000000);
}

// Digits only, at least one, at most 4294967295.
bool PlainDecimal(std::string_view text, std::uint32_t& value) {
  // Ten digits hold at most 9999999999, so v cannot overflow 64 bits; 4294967296 passes here and
  // fails the range check below. On failure value stays untouched, and callers rely on that by
  // presetting it to 0.
  if (text.empty() || text.size() > 10)
    return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 0xFFFFFFFFu)
    return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  // The casts matter: tolower is undefined for a negative char, which a byte above 127 can be.
  // Folding goes byte by byte.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// From pos: the first comma-terminated field that reads as a length, then that many bytes.
// A field must be followed by a comma when needComma; the search goes on after a miss.
bool LengthPrefixed(std::string_view record, std::size_t& pos, bool needComma, std::string& out) {
  // For "3,1,2,15,/opt/a,b/tool,x" the first call reads length 3, takes "1,2" and leaves pos at
  // "15"; the second takes the 15 bytes up to the end. Commas inside a counted value are therefore
  // never taken as separators.
  while (pos < record.size()) {
    const std::size_t comma = record.find(',', pos);
    if (comma == std::string_view::npos)
      return false;
    std::uint32_t length = 0;
    if (!PlainDecimal(record.substr(pos, comma - pos), length)) {
      pos = comma + 1;
      continue;
    }
    const std::size_t begin = comma + 1;
    // Compared with what remains rather than added to begin first; begin is at most the record's
    // size, so the subtraction cannot wrap.
    if (length > record.size() - begin)
      return false;
    if (!needComma) {
      // The path runs to the end of the record, so the name test above is the path's.
      if (begin + length != record.size())
        return false;
      out.assign(record.substr(begin, length));
      pos = begin + length;
      return true;
    }
    if (begin + length < record.size() && record[begin + length] == ',') {
      out.assign(record.substr(begin, length));
      pos = begin + length + 1;
      return true;
    }
    // The counted bytes were not followed by a comma, so the search resumes after them and the
    // byte that stood in the comma's place. If that lies past the end, the loop stops and the call
    // fails.
    pos = begin + length + 1;
  }
  return false;
}

// Reads a file's lines from an offset through a 4096-byte buffer. Each line comes without
// its ending, with its whole length (ending included). A last line without its line feed
// is a record whose write was cut short (a killed agent, a full disk): it is not a line, and
// the next append replaces it.
class LineReader {
 public:
  LineReader(int fd, std::uint64_t offset) : fd_(fd), offset_(offset) {}
  // A line longer than the buffer is gathered over several reads. False means the end of the file,
  // and line and length may then hold a partial record, so callers must use them only after true.
  // Callers also keep their own position from length, because offset_ has already run ahead to the
  // end of the buffer.
  bool Next(std::string& line, std::uint64_t& length) {
    line.clear();
    length = 0;
    for (;;) {
      if (pos_ == end_) {
        const ssize_t n = ::pread(fd_, buffer_, sizeof buffer_, static_cast<off_t>(offset_));
        if (n < 0)
          throw MeasureLogError();
        if (n == 0)
          return false;
        offset_ += static_cast<std::uint64_t>(n);
        pos_ = 0;
        end_ = static_cast<std::size_t>(n);
      }
      const char* start = buffer_ + pos_;
      const void* nl = std::memchr(start, '\n', end_ - pos_);
      const std::size_t take =
          nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1
                        : end_ - pos_;
      line.append(start, take);
      length += take;
      pos_ += take;
      if (nl != nullptr) {
        Trim(line);
        return true;
      }
    }
  }

 private:
  // The line feed goes first, then a single carriage return, so lines ending in a bare line feed
  // are read as well.
  static void Trim(std::string& line) {
    if (!line.empty() && line.back() == '\n')
      line.pop_back();
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
  }
  int fd_;
  std::uint64_t offset_;
  char buffer_[4096];
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

// Owns one descriptor and closes it on every way out, exceptions included; copying is off because
// two owners would close it twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// write may take fewer bytes than asked, hence the loop. A failure can leave part of the bytes in
// the file; in the log, the next Append removes such a rest.
bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The log opened for reading, with its length; MeasureLogError when it cannot be.
int OpenForReading(const FileLocation& log, std::uint64_t& size) {
  const int fd = ::open(PathOf(log).c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  // The descriptor must be closed before the throw, since no Fd holds it yet. On success the
  // caller owns it.
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    if (fd >= 0)
      ::close(fd);
    throw MeasureLogError();
  }
  size = static_cast<std::uint64_t>(info.st_size);
  return fd;
}

// The length of the file up to the end of its last complete line.
std::uint64_t CompleteLength(int fd, std::uint64_t size) {
  // Searches backwards in blocks, so usually only the tail is read. With 5000 bytes the first
  // block covers 904 to 5000 and the second 0 to 904. A file without any line feed gives 0, which
  // makes Append empty it.
  char buffer[4096];
  std::uint64_t end = size;
  while (end > 0) {
    const std::uint64_t begin = end > sizeof buffer ? end - sizeof buffer : 0;
    const ssize_t n =
        ::pread(fd, buffer, static_cast<std::size_t>(end - begin), static_cast<off_t>(begin));
    if (n != static_cast<ssize_t>(end - begin))
      throw MeasureLogError();
    for (std::uint64_t i = end - begin; i > 0; --i)
      if (buffer[i - 1] == '\n')
        return begin + i;
    end = begin;
  }
  return 0;
}

bool IsTag(std::string_view line, char tag) {
  return line.size() >= 2 && line[0] == tag && line[1] == ' ';
}

}  // namespace

std::uint32_t MeasureRecordSeconds(std::string_view line) {
  if (line.size() < 2)
    return 0;
  const std::string_view rest = line.substr(2);
  // A prefix that spans a comma is not a plain decimal, so only the text before the first comma
  // can give a value.
  for (std::size_t comma = rest.find(','); comma != std::string_view::npos;
       comma = rest.find(',', comma + 1)) {
    std::uint32_t seconds = 0;
    if (PlainDecimal(rest.substr(0, comma), seconds))
      return seconds;
  }
  return 0;
}

bool ParseMeasureRecord(std::string_view record, std::string_view name, MeasureRecordFields& out) {
  if (name.size() >= record.size())
    return false;
  // The name must be a whole last component: "ash" against "/usr/bin/bash" finds 'b' here and
  // fails. A comma also counts, for a path that is just the name. The size test above keeps the
  // index in range.
  const char before = record[record.size() - name.size() - 1];
  if (before != ',' && before != '/' && before != '\\')
    return false;
  if (!EqualIgnoringCase(record.substr(record.size() - name.size()), name))
    return false;
  const std::size_t first = record.find(',');
  if (first == std::string_view::npos)
    return false;
  const std::size_t second = record.find(',', first + 1);
  if (second == std::string_view::npos)
    return false;
  // Filled apart from out, so the caller's fields stay as they were when a later part fails to
  // parse.
  MeasureRecordFields f;
  if (!PlainDecimal(record.substr(0, first), f.count) ||
      !PlainDecimal(record.substr(first + 1, second - first - 1), f.modifiedSeconds))
    return false;
  std::size_t pos = second + 1;
  if (!LengthPrefixed(record, pos, true, f.version) || !LengthPrefixed(record, pos, false, f.path))
    return false;
  out = std::move(f);
  return true;
}

// Relies on markers standing in ascending order, as it returns at the first one that reaches
// sequence. With markers 4 and 7, asking for 5 gives the offset of 4, and asking for 3 gives 0.
std::uint64_t LocateMeasureMarker(std::string_view log, std::uint32_t sequence, Instant& time) {
  time = Instant();
  std::uint64_t result = 0;
  std::size_t offset = 0;
  while (offset < log.size()) {
    const std::size_t nl = log.find('\n', offset);
    if (nl == std::string_view::npos)
      break;  // a record cut while written
    const std::size_t next = nl + 1;
    std::string_view line = log.substr(offset, nl - offset);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (IsTag(line, '>')) {
      const std::string_view rest = line.substr(2);
      for (std::size_t comma = rest.find(','); comma != std::string_view::npos;
           comma = rest.find(',', comma + 1)) {
        std::uint32_t marker = 0;
        if (!PlainDecimal(rest.substr(comma + 1), marker))
          continue;
        std::uint32_t seconds = 0;
        // The result is not checked: if the prefix does not read, seconds stays 0 and the marker
        // still counts by its number.
        PlainDecimal(rest.substr(0, comma), seconds);
        if (marker <= sequence) {
          result = offset;
          time = FromSeconds(seconds);
        }
        if (marker >= sequence)
          return result;
        break;
      }
    } else if (time == Instant() && (IsTag(line, 'S') || IsTag(line, 'E'))) {
      // Until some time is known, an application record supplies it, so a log without a fitting
      // marker still gets the time of its first readable record.
      const std::size_t comma = line.find(',');
      std::uint32_t seconds = 0;
      if (comma != std::string_view::npos && PlainDecimal(line.substr(2, comma - 2), seconds))
        time = FromSeconds(seconds);
    }
    offset = next;
  }
  return result;
}

ClientMeasureLogger::ClientMeasureLogger(const FileLocation& log, const FileLocation& scratch,
                                         const FileLocation& timeStamp,
                                         std::uint64_t samplePeriodSeconds)
    : log_(log), scratch_(scratch), timeStamp_(timeStamp), samplePeriod_(samplePeriodSeconds) {}

// Runs Shutdown, which calls forEachCount while the logger is active; whatever that function
// refers to must still exist here unless Shutdown has already run.
ClientMeasureLogger::~ClientMeasureLogger() {
  try {
    Shutdown();
  } catch (...) {
    // Ending the process: the next start closes what is left from the time stamp.
  }
}

// Returns the offset at which the record starts, which RecordEventReport keeps as the marker's
// place. The file is opened for reading too, because the last byte is checked, and O_APPEND puts
// the write at the new end after a truncation.
std::uint64_t ClientMeasureLogger::Append(const std::string& record) {
  // Append-only, never through a link planted at the log's name.
  Fd fd(::open(PathOf(log_).c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0)
    throw MeasureLogError();
  struct stat info;
  if (::fstat(fd.get(), &info) != 0)
    throw MeasureLogError();
  std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  // A record cut short by an earlier writer would run into this one: it goes first.
  char last = '\n';
  if (size > 0 && ::pread(fd.get(), &last, 1, static_cast<off_t>(size - 1)) != 1)
    throw MeasureLogError();
  if (last != '\n') {
    size = CompleteLength(fd.get(), size);
    if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0)
      throw MeasureLogError();
  }
  if (!WriteAll(fd.get(), record))
    throw MeasureLogError();
  return size;
}

std::string ClientMeasureLogger::ReadLogFrom(std::uint64_t offset) const {
  Fd fd(::open(PathOf(log_).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0)
    throw MeasureLogError();
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::pread(fd.get(), buffer, sizeof buffer, static_cast<off_t>(offset));
    if (n < 0)
      throw MeasureLogError();
    if (n == 0)
      return text;
    text.append(buffer, static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
}

// The count written is the number given by the caller. Version and path are preceded by their
// lengths in bytes, not characters, as LengthPrefixed counts bytes.
void ClientMeasureLogger::RecordEventApp(LogMeasureEventType kind, Instant when, unsigned instance,
                                         const UStringRef<UTF8>& version,
                                         const UStringRef<UTF8>& path, Instant modified) {
  if (!active_ || (kind != ApplicationStart && kind != ApplicationEnd))
    return;
  try {
    // Set before the append, so the next report writes a marker even if this record is lost.
    markerNeeded_ = true;
    lastWrite_ = when;
    const std::string v = BytesOf(version);
    const std::string p = BytesOf(path);
    std::string record = kind == ApplicationStart ? "S " : "E ";
    record += std::to_string(Seconds(when)) + "," + std::to_string(instance) + "," +
              std::to_string(Seconds(modified)) + "," + std::to_string(v.size()) + "," + v + "," +
              std::to_string(p.size()) + "," + p + "\r\n";
    Append(record);
  } catch (...) {
    // The record is lost; usage reads from what was written.
  }
}

void ClientMeasureLogger::RecordEventReport(Instant when, std::uint32_t sequence) {
  if (!active_)
    return;
  try {
    if (markerNeeded_) {
      markerNeeded_ = false;
      m_startTime = when;
      lastWrite_ = when;
      markerOffset_ =
          Append("> " + std::to_string(Seconds(when)) + "," + std::to_string(sequence) + "\r\n");
    }
    // Reached when the marker was written or none was needed. In the second case markerOffset_
    // stays, so the old marker now answers for the new number but with this report's time.
    markerSequence_ = sequence;
    markerTime_ = when;
  } catch (...) {
    // The previous marker goes on standing for this report.
  }
}

// Does not look at active_, and lets a failure out; lastWrite_ moves only once the record is
// written.
void ClientMeasureLogger::RecordEventFinish(Instant when) {
  Append("F " + std::to_string(Seconds(when)) + ",0\r\n");
  lastWrite_ = when;
}

void ClientMeasureLogger::SampleTimeStamp(Instant now) {
  // Noted before the early return, because Shutdown dates its end records by the last sample,
  // whether or not that sample reached the file.
  lastSample_ = now;
  // With a period of 300 and a last write at 1700000000, a sample at 1700000300 is skipped and one
  // at 1700000301 is written. A sample earlier than the last write is written at once. Log records
  // move lastWrite_ as well.
  if (!(now < lastWrite_) &&
      !(lastWrite_ + TimeInterval(static_cast<std::int64_t>(samplePeriod_) * 1000000) < now))
    return;
  lastWrite_ = now;
  Fd fd(::open(PathOf(timeStamp_).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
               0600));
  if (fd.get() < 0 || !WriteAll(fd.get(), std::to_string(Seconds(now))))
    throw MeasureLogError();
}

void ClientMeasureLogger::ProcessClientRestart() {
  if (!active_)
    return;
  try {
    Fd fd(::open(PathOf(timeStamp_).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0)
      return;
    // Larger than the ten digits a stamp can have, so surplus characters are read too and make
    // PlainDecimal refuse the stamp.
    char buffer[32];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    std::uint32_t seconds = 0;
    if (n <= 0 || !PlainDecimal(std::string_view(buffer, static_cast<std::size_t>(n)), seconds) ||
        seconds == 0)
      return;
    lastWrite_ = FromSeconds(seconds);
    RecordEventFinish(lastWrite_);
  } catch (...) {
    // No finish record: the readers close the open instances at the next one.
  }
}

void ClientMeasureLogger::Shutdown() {
  // Without any sample there is no time to date the ends by, so nothing is written.
  if (active_ && lastSample_ != Instant() && forEachCount) {
    forEachCount([&](const Counted& c) {
      // Counts down so that each record carries the number still running before that end: a count
      // of 2 gives records with 2 and 1, a count of 0 gives none.
      for (unsigned n = c.count; n > 0; --n)
        RecordEventApp(ApplicationEnd, lastSample_, n, RefOf(c.version), RefOf(c.path), c.modified);
    });
  }
  // Must come last, since RecordEventApp ignores calls while inactive. It also makes a second
  // Shutdown, such as the destructor's, write nothing.
  active_ = false;
}

void ClientMeasureLogger::Reset() {
  m_startTime = Instant();
  // The old marker goes with the log, so the next report has to write its own.
  markerNeeded_ = true;
  markerSequence_ = 0;
  markerOffset_ = 0;
  markerTime_ = Instant();
  baseOffset_ = 0;
  try {
    ForceNonexistence(log_);
  } catch (...) {
    // A log that cannot go is read from its beginning again.
  }
}

void ClientMeasureLogger::RewindToMark(std::uint32_t sequence) {
  // Needed for reports that wrote no marker: their number is not in the log, and the search would
  // return the older marker's time. Zero is excluded because it is the value of markerSequence_
  // before any report.
  if (sequence != 0 && sequence == markerSequence_) {
    baseOffset_ = markerOffset_;
    m_startTime = markerTime_;
    return;
  }
  Instant time;
  std::uint64_t offset = 0;
  try {
    offset = LocateMeasureMarker(ReadLogFrom(0), sequence, time);
  } catch (...) {
    // A log that cannot be read or holds no such marker is read from its beginning.
    offset = 0;
    time = Instant();
  }
  baseOffset_ = offset;
  m_startTime = time;
}

void ClientMeasureLogger::PurgeToMark(std::uint32_t sequence) {
  if (sequence == 0)
    return;
  try {
    Instant time;
    const std::string log = ReadLogFrom(0);
    const std::uint64_t offset = LocateMeasureMarker(log, sequence, time);
    // Zero means that the log already begins at the marker or has no fitting one; either way
    // nothing is cut.
    if (offset == 0)
      return;
    {
      Fd fd(::open(PathOf(scratch_).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                   0600));
      // The tail is flushed to disk and its descriptor closed before the rename, so the log's name
      // never moves to a file whose data is still unwritten. Any failure up to here leaves the log
      // itself untouched.
      if (fd.get() < 0 || !WriteAll(fd.get(), log.substr(offset)) || ::fsync(fd.get()) != 0)
        return;
    }
    if (::rename(PathOf(scratch_).c_str(), PathOf(log_).c_str()) != 0)
      return;
    markerSequence_ = sequence;
    markerOffset_ = 0;
    markerTime_ = time;
    baseOffset_ = 0;
  } catch (...) {
    // The log stays whole; the next registration purges again.
  }
}

// Adds the application's records to counts up to the first finish record or the end. If a finish
// record comes before any match, it returns false with resume just behind it, relative to
// baseOffset_ like start; on true resume is not set.
bool ClientMeasureLogger::EstablishInitialCounts(uint64_t& resume, uint64_t start,
                                                 ProcessCounts& counts,
                                                 const UStringRef<UTF8>& name, Instant& first,
                                                 Instant& last) {
  first = last = Instant();
  std::uint64_t size = 0;
  Fd fd(OpenForReading(log_, size));
  if (start + baseOffset_ > size)
    return true;
  const std::string wanted = BytesOf(name);
  LineReader reader(fd.get(), start + baseOffset_);
  std::string line;
  std::uint64_t length = 0;
  bool added = false;
  while (reader.Next(line, length)) {
    start += length;
    const bool app = IsTag(line, 'S') || IsTag(line, 'E');
    if (IsTag(line, 'F')) {
      if (!added) {
        resume = start;
        return false;
      }
      return true;
    }
    if (!app && !IsTag(line, '>'))
      continue;
    const std::uint32_t seconds = MeasureRecordSeconds(line);
    if (seconds == 0)
      continue;
    // Markers and other applications' records widen the range too, so first and last span the log
    // read, not just this application.
    if (first == Instant())
      first = FromSeconds(seconds);
    last = FromSeconds(seconds);
    if (!app)
      continue;
    // A comma is certain here, because seconds other than 0 were read from the text before one.
    const std::size_t comma = line.find(',');
    MeasureRecordFields f;
    if (ParseMeasureRecord(std::string_view(line).substr(comma + 1), wanted, f)) {
      counts.AddIdentify(RefOf(f.path), RefOf(f.version), FromSeconds(f.modifiedSeconds), f.count);
      added = true;
    }
  }
  return true;
}

// Delivers one event per call. Progress lives in the stream, not in the logger, so several streams
// can walk the log independently and later calls see records appended in between.
bool ClientMeasureLogger::FindAppEvent(const UStringRef<UTF8>& name, MeasureLoggerStream& stream) {
  if (stream.DeliverQueued())
    return true;
  std::uint64_t size = 0;
  Fd fd(OpenForReading(log_, size));
  if (stream.m_position + baseOffset_ > size)
    return false;
  const std::string wanted = BytesOf(name);
  LineReader reader(fd.get(), stream.m_position + baseOffset_);
  std::string line;
  std::uint64_t length = 0;
  while (reader.Next(line, length)) {
    // Moved on before the line is judged, so skipped lines are not read again on the next call.
    stream.m_position += length;
    if (IsTag(line, 'F')) {
      // The open instances end at the latest time read before the finish record, not at the finish
      // record's own seconds.
      stream.PrepareForFlushCounts(stream.m_rangeEnd);
      if (stream.DeliverQueued())
        return true;
      continue;
    }
    const bool start = IsTag(line, 'S');
    const bool end = IsTag(line, 'E');
    if (!start && !end && !IsTag(line, '>'))
      continue;
    const std::uint32_t seconds = MeasureRecordSeconds(line);
    if (seconds == 0)
      continue;
    stream.m_rangeEnd = FromSeconds(seconds);
    if (!start && !end)
      continue;
    MeasureRecordFields f;
    if (!ParseMeasureRecord(std::string_view(line).substr(line.find(',') + 1), wanted, f))
      continue;
    const LogMeasureEventType kind = start ? ApplicationStart : ApplicationEnd;
    CountNode* node = stream.m_counts.UpdateCounts(kind, RefOf(f.path), RefOf(f.version),
                                                   FromSeconds(f.modifiedSeconds));
    // No node means the record changes no count, as with an end whose start was never seen; it
    // yields no event.
    if (node == nullptr)
      continue;
    stream.m_event = ExecutionEvent{kind, FromSeconds(seconds), node->modificationTime,
                                    node->version, node->path};
    return true;
  }
  // Tested only at the end of the walk, so events found earlier in an overlong log are still
  // delivered.
  if (size > 0xFFFFFFFFull)
    throw RequiredValueWouldOverflow();
  // The stream stands at the end of the last complete line: the record after it, or the
  // append that replaces a cut one, is read next.
  return false;
}

}  // namespace orv::telemetry
