#include "inspectors/system/usage_statistics.h"

#include <cstring>
#include <limits>

namespace orv::system {

using namespace orv::base;
using namespace orv::files;

namespace {

uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t Get64(const uint8_t* p) {
  return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32;
}
void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(char((v >> (8 * i)) & 0xff));
}
void Put64(std::string& out, uint64_t v) {
  Put32(out, uint32_t(v));
  Put32(out, uint32_t(v >> 32));
}

// The first 80 bytes of a record (version 4 and 5 alike).
void ReadRecord80(const uint8_t* p, StatRecord& r) {
  r.starts = Get32(p);
  r.reserved = Get32(p + 4);
  r.firstSeen = int64_t(Get64(p + 8));
  r.lastStart = int64_t(Get64(p + 16));
  r.lastSeen = int64_t(Get64(p + 24));
  r.runTime = int64_t(Get64(p + 32));
  r.size = Get64(p + 40);
  std::memcpy(r.version, p + 48, sizeof r.version);
}

// Version 3: one record; only the starts and the three times survive.
void ReadRecordV3(const uint8_t* data, StatRecord& r) {
  r = StatRecord();
  r.starts = Get32(data + 8);
  r.reserved = Get32(data + 12);
  r.firstSeen = int64_t(Get64(data + 16));
  r.lastStart = int64_t(Get64(data + 24));
  r.lastSeen = int64_t(Get64(data + 32));
}

}  // namespace

ConstData auInspectorDefinedError::Message() const {
  return ConstData("application usage inspector is disabled");
}

ConstData ausInspectorDefinedError::Message() const {
  return ConstData("application usage summary inspector is disabled");
}

ConstData ausNameInspectorDefinedError::Message() const {
  return ConstData("application usage summary <name> not configured for tracking");
}

bool ConfigFlag::Set(const UStringRef<UTF8>& list) {
  if (list.SizeInUnits() == m_list.SizeInUnits() &&
      (list.SizeInUnits() == 0 ||
       std::memcmp(list.begin(), m_list.begin(), list.SizeInUnits()) == 0))
    return false;
  m_list = list;
  return true;
}

bool ConfigFlag::IsFlagged(const FileName& name) const {
  AutoUString<UTF8> base = name.BaseNameString();
  return IsFlaggedBaseName(base.Ref());
}

bool ConfigFlag::IsFlaggedBaseName(const UStringRef<UTF8>& baseName) const {
  const uint8_t* list = m_list.begin();
  size_t length = m_list.SizeInUnits();
  if (length == 0 || (list[0] != '+' && list[0] != '-'))
    return false;
  bool include = list[0] == '+';
  size_t n = baseName.SizeInUnits();
  bool listed = false;
  // ":" at p, the name after it, and a closing ":" still inside the list.
  for (size_t p = 1; p + n + 1 < length && !listed; ++p)
    listed = list[p] == ':' && (n == 0 || std::memcmp(list + p + 1, baseName.begin(), n) == 0) &&
             list[p + n + 1] == ':';
  return listed == include;
}

ConfigFlag& UsageConfigFlag() {
  static ConfigFlag flag;
  return flag;
}

StatFileCount CountStatFileBytes(const uint8_t* data, uint64_t size) {
  if (size == cUsageVersion3RecordLength)
    return {cUsageVersion3, 1};
  if (size == cUsageHeaderLength + cUsageVersion4RecordLength)
    return {cUsageVersion4, 1};
  if (size < cUsageHeaderLength + cUsageRecordLength)
    throw InvalidStatFile();
  uint32_t version = Get32(data);
  if (version == cUsageVersion)
    return {cUsageVersion, Get32(data + 4)};
  if (version == cUsageVersion4) {
    uint64_t count = size / cUsageVersion4RecordLength;
    if (count > std::numeric_limits<uint32_t>::max())
      throw RequiredValueWouldOverflow();
    return {cUsageVersion4, uint32_t(count)};
  }
  throw InvalidStatFile();
}

bool LoadStatFileBytes(const uint8_t* data, size_t size, uint32_t count, StatRecords& image) {
  uint64_t needed = cUsageHeaderLength + uint64_t(cUsageRecordLength) * count;
  if (size < needed) {
    if (count != 1 || size != cUsageVersion3RecordLength)
      return false;
    image.version = Get32(data);
    image.records.assign(1, StatRecord());
    ReadRecordV3(data, image.records[0]);
    return true;
  }
  std::vector<StatRecord> records(count);
  const uint8_t* p = data + cUsageHeaderLength;
  for (uint32_t i = 0; i < count; ++i, p += cUsageRecordLength)
    ReadRecord80(p, records[i]);
  const uint8_t* end = data + size;
  for (uint32_t i = 0; i < count; ++i) {
    if (end - p < 4)
      return false;
    uint32_t length = Get32(p);
    p += 4;
    if (uint64_t(end - p) < length)
      return false;
    records[i].path.assign(reinterpret_cast<const char*>(p), length);
    p += length;
  }
  image.version = Get32(data);
  image.records = std::move(records);
  return true;
}

bool LoadStatRecordsOnly(const uint8_t* data, size_t size, uint32_t count, StatRecords& image) {
  if (size < cUsageHeaderLength + uint64_t(cUsageRecordLength) * count)
    return false;
  image.records.assign(count, StatRecord());
  for (uint32_t i = 0; i < count; ++i)
    ReadRecord80(data + cUsageHeaderLength + uint64_t(i) * cUsageRecordLength, image.records[i]);
  image.version = Get32(data);
  return true;
}

bool LoadOldStatFileBytes(const uint8_t* data, size_t size, const StatFileCount& facts,
                          StatRecords& image) {
  if (facts.version == cUsageVersion3) {
    if (size < cUsageVersion3RecordLength)
      return false;
    image.records.assign(1, StatRecord());
    ReadRecordV3(data, image.records[0]);
  } else if (facts.version == cUsageVersion4) {
    // The count is the file size over 80, so the header's 8 bytes may leave the last
    // record short: only whole records are converted.
    uint64_t whole =
        size < cUsageHeaderLength ? 0 : (size - cUsageHeaderLength) / cUsageVersion4RecordLength;
    uint32_t count = uint32_t(std::min<uint64_t>(facts.count, whole));
    image.records.assign(count, StatRecord());
    for (uint32_t i = 0; i < count; ++i)
      ReadRecord80(data + cUsageHeaderLength + uint64_t(i) * cUsageVersion4RecordLength,
                   image.records[i]);
  } else {
    return false;
  }
  image.version = cUsageVersion;
  return true;
}

std::string SerializeStatFile(const StatRecords& image, bool withPaths) {
  std::string out;
  out.reserve(cUsageHeaderLength + image.records.size() * (cUsageRecordLength + 4));
  Put32(out, cUsageVersion);
  Put32(out, uint32_t(image.records.size()));
  for (const StatRecord& r : image.records) {
    Put32(out, r.starts);
    Put32(out, r.reserved);
    Put64(out, uint64_t(r.firstSeen));
    Put64(out, uint64_t(r.lastStart));
    Put64(out, uint64_t(r.lastSeen));
    Put64(out, uint64_t(r.runTime));
    Put64(out, r.size);
    out.append(r.version, sizeof r.version);
    Put64(out, 0);
  }
  for (const StatRecord& r : image.records) {
    bool write = withPaths && !r.path.empty();
    Put32(out, write ? uint32_t(r.path.size()) : 0);
    if (write)
      out += r.path;
  }
  return out;
}

UStringRef<UTF8> RecordVersion(const StatRecord& record) {
  size_t n = sizeof record.version;
  while (n > 0 && record.version[n - 1] == 0)
    --n;
  const auto* p = reinterpret_cast<const uint8_t*>(record.version);
  return UStringRef<UTF8>(p, p + n);
}

}  // namespace orv::system
