#include "inspectors/system/measure_logger.h"

#include "foundation/base/text/text_ops.h"

namespace orv::system {

using namespace orv::base;

namespace {

UStringRef<UTF8> Ref(const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return UStringRef<UTF8>(bytes, bytes + text.size());
}

std::string Bytes(const UStringRef<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

}  // namespace

CountNode* ProcessCounts::Find(const UStringRef<UTF8>& path, const UStringRef<UTF8>& version,
                               Instant modified) {
  for (CountNode& node : m_nodes)
    if (node.modificationTime == modified && EqualIgnoringCase(Ref(node.path), path) &&
        EqualIgnoringCase(Ref(node.version), version))
      return &node;
  return nullptr;
}

void ProcessCounts::AddIdentify(const UStringRef<UTF8>& path, const UStringRef<UTF8>& version,
                                Instant modified, uint32_t count) {
  if (Find(path, version, modified) != nullptr)
    return;
  m_nodes.insert(m_nodes.begin(), CountNode{count, modified, Bytes(version), Bytes(path)});
}

CountNode* ProcessCounts::UpdateCounts(LogMeasureEventType kind, const UStringRef<UTF8>& path,
                                       const UStringRef<UTF8>& version, Instant modified) {
  if (CountNode* node = Find(path, version, modified)) {
    if (kind == ApplicationStart) {
      ++node->count;
      return node;
    }
    if (node->count == 0)
      return nullptr;
    --node->count;
    return node;
  }
  if (kind == ApplicationEnd)
    return nullptr;
  m_nodes.insert(m_nodes.begin(), CountNode{1, modified, Bytes(version), Bytes(path)});
  return &m_nodes.front();
}

bool MeasureLoggerStream::Initialize(const Instant& start) {
  if (m_initialized)
    return false;
  m_initialized = true;
  m_position = 0;
  m_rangeStart = start;
  m_rangeEnd = start;
  m_startQueued = false;
  m_endQueued = false;
  m_initialDone = false;
  m_initialNeeded = true;
  return true;
}

void MeasureLoggerStream::ZeroCounts() {
  for (CountNode& node : m_counts.m_nodes)
    node.count = 0;
  m_replaying = false;
}

void MeasureLoggerStream::PrepareEmptyRange(Instant from, Instant to) {
  ZeroCounts();
  m_startQueued = true;
  m_rangeStart = from;
  m_endQueued = true;
  m_rangeEnd = to;
}

void MeasureLoggerStream::PrepareForInitialCounts(Instant at) {
  m_startQueued = true;
  m_cursor = 0;
  m_replaying = !m_counts.m_nodes.empty();
  m_emitted = 0;
  m_replayKind = ApplicationStart;
  m_rangeStart = at;
}

void MeasureLoggerStream::PrepareForFlushCounts(Instant at) {
  m_endQueued = true;
  m_rangeEnd = at;
  m_cursor = 0;
  m_replaying = !m_counts.m_nodes.empty();
  m_emitted = 0;
  m_replayKind = ApplicationEnd;
  m_rangeStart = at;
}

void MeasureLoggerStream::Reset() {
  *this = MeasureLoggerStream();
}

bool MeasureLoggerStream::DeliverQueued() {
  if (m_startQueued) {
    m_startQueued = false;
    m_event = ExecutionEvent{StartSampling, m_rangeStart, Instant(), "", ""};
    return true;
  }
  while (m_replaying) {
    if (m_cursor >= m_counts.m_nodes.size()) {
      m_replaying = false;
      if (m_replayKind == ApplicationEnd)
        ZeroCounts();
      break;
    }
    const CountNode& node = m_counts.m_nodes[m_cursor];
    if (m_emitted < node.count) {
      ++m_emitted;
      m_event = ExecutionEvent{static_cast<LogMeasureEventType>(m_replayKind), m_rangeStart,
                               node.modificationTime, node.version, node.path};
      return true;
    }
    ++m_cursor;
    m_emitted = 0;
  }
  if (m_endQueued) {
    m_endQueued = false;
    m_event = ExecutionEvent{EndSampling, m_rangeEnd, Instant(), "", ""};
    m_initialNeeded = true;
    return true;
  }
  return false;
}

}  // namespace orv::system
