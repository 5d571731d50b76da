/*
 * Keeps the back-off state of one job folder in four public fields that mirror a small file. Both
 * TimeToRetry and RecordFailure begin by reading the file again, so values set in the fields
 * beforehand do not influence them; only WriteRetryData carries the fields to disk as they stand.
 * The forms without a minute fetch the clock and pass it on, which leaves the arithmetic
 * independent of the time of day.
 */
#include "actions/downloads/job_retry_state.h"

#include <cstring>
#include <string>

#include "actions/downloads/job_folder_files.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_operations.h"

namespace orv::downloads {

using namespace orv::base;
using namespace orv::files;

JobRetryState::JobRetryState(const FileLocation& folder) : m_folder(folder) {}

FileLocation JobRetryState::File() const {
  return m_folder.Child(U8(cRetry));
}

uint32_t JobRetryState::NowMinute() {
  return static_cast<uint32_t>(Instant::Now().Microseconds() / 60000000);
}

void JobRetryState::Encode(uint32_t version, uint32_t retryCount, uint32_t lastFailureMinute,
                           uint32_t recoveryCount, unsigned char out[kFileSize]) {
  // The order of this array is the file layout; Decode picks the fields out by the same positions,
  // so the two must change together.
  const uint32_t fields[4] = {version, retryCount, lastFailureMinute, recoveryCount};
  std::memcpy(out, fields, kFileSize);
}

bool JobRetryState::Decode(ConstData bytes, uint32_t& version, uint32_t& retryCount,
                           uint32_t& lastFailureMinute, uint32_t& recoveryCount) {
  if (bytes.Length() != kFileSize)
    return false;
  uint32_t fields[4];
  std::memcpy(fields, bytes.begin(), kFileSize);
  version = fields[0];
  retryCount = fields[1];
  lastFailureMinute = fields[2];
  recoveryCount = fields[3];
  return true;
}

bool JobRetryState::ReadRetryData() {
  std::string content;
  if (ReadJobFile(File(), content, 64) &&
      Decode(ConstData(content.data(), content.size()), m_version, m_retryCount,
             m_lastFailureMinute, m_recoveryCount))
    return true;
  // Decode leaves its outputs untouched when the length is wrong, so the fields may still hold
  // earlier values and have to be reset here.
  m_version = kVersion;
  m_retryCount = m_lastFailureMinute = m_recoveryCount = 0;
  return false;
}

void JobRetryState::WriteRetryData() {
  m_version = kVersion;
  unsigned char bytes[kFileSize];
  Encode(m_version, m_retryCount, m_lastFailureMinute, m_recoveryCount, bytes);
  WriteJobFile(File(), ConstData(bytes, kFileSize));
}

void JobRetryState::DeleteRetryState() {
  ForceNonexistence(File());
}

bool JobRetryState::TimeToRetry(uint32_t baseMinutes, uint32_t maximumMinutes,
                                uint32_t& intervalMinutes) {
  return TimeToRetry(baseMinutes, maximumMinutes, intervalMinutes, NowMinute());
}

bool JobRetryState::TimeToRetry(uint32_t baseMinutes, uint32_t maximumMinutes,
                                uint32_t& intervalMinutes, uint32_t now) {
  if (!ReadRetryData())
    return true;
  // Retry counts 0 and 1 both give the base. With base 1, count 3 doubles twice to 4, while count
  // 10 reaches 512 and is then cut to a maximum of 480.
  uint32_t interval = baseMinutes;
  // Doubling past the cap changes nothing, so stop early rather than loop 4 billion times.
  for (uint32_t i = 1; i < m_retryCount && interval <= maximumMinutes && interval != 0; ++i)
    interval *= 2;
  if (interval > maximumMinutes)
    interval = maximumMinutes;
  intervalMinutes = interval;
  const uint32_t last = m_lastFailureMinute;
  // Both ends are exclusive. With now 1000 and interval 4 the job waits for a last failure from
  // 997 to 1003 and may run for 996 or 1004. Interval 0 leaves no minute in between, so it does
  // not wait.
  const bool waiting =
      static_cast<uint32_t>(now - interval) < last && last < static_cast<uint32_t>(now + interval);
  return !waiting;
}

void JobRetryState::RecordFailure(bool counted, bool enterRecovery) {
  RecordFailure(counted, enterRecovery, NowMinute());
}

void JobRetryState::RecordFailure(bool counted, bool enterRecovery, uint32_t nowMinute) {
  // The result does not matter: without a usable file the counts start from 0.
  ReadRetryData();
  // The move has to come before the counting. Count 2 then becomes recovery count 2 and retry
  // count 1; the other way round would give 3 and 0.
  if (enterRecovery) {
    m_recoveryCount = m_retryCount;
    m_retryCount = 0;
  }
  if (counted)
    ++m_retryCount;
  m_lastFailureMinute = nowMinute;
  WriteRetryData();
}

}  // namespace orv::downloads
