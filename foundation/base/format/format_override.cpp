#include "foundation/base/format/format_override.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "foundation/base/threads/mutex.h"

namespace orv::base {

namespace {

bool SameBytes(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b) {
  size_t n = a.SizeInUnits();
  return n == b.SizeInUnits() && (n == 0 || std::memcmp(a.begin(), b.begin(), n) == 0);
}

// The custom context. Readers load the pointer without a lock; installers are serialised
// by the lock so that a replaced context is deleted exactly once.
std::atomic<FormatOverrideContext*> customContext{nullptr};

AccessLock& InstallLock() {
  // Never destroyed: other threads may still format while the process exits.
  static AccessLock& lock = *new AccessLock;
  return lock;
}

// Deletes the custom context at process exit.
struct CustomContextOwner {
  ~CustomContextOwner() { delete customContext.exchange(nullptr); }
} customContextOwner;

FormatOverrideContext& DefaultContext() {
  static FormatOverrideContext context;
  return context;
}

}  // namespace

// ---------------------------------------------------------------------------------------

FormatOverrideSet::FormatOverrideSet(const UStringRef<UTF8>& text, const UStringRef<UTF8>& name)
    : name_(name) {
  const uint8_t* p = text.begin();
  const uint8_t* end = p + text.SizeInUnits();
  const uint8_t* lineStart = p;
  const uint8_t* firstTab = nullptr;
  const uint8_t* afterLastTab = nullptr;
  auto endLine = [&](const uint8_t* lineEnd) {
    if (firstTab != nullptr && firstTab != lineStart) {
      entries_.emplace_back(UStringRef<UTF8>(lineStart, firstTab),
                            UStringRef<UTF8>(afterLastTab, lineEnd));
    }
    lineStart = lineEnd == end ? end : lineEnd + 1;
    firstTab = nullptr;
    afterLastTab = nullptr;
  };
  for (; p != end; ++p) {
    if (*p == '\r' || *p == '\n') {
      endLine(p);
    } else if (*p == '\t') {
      if (firstTab == nullptr)
        firstTab = p;
      afterLastTab = p + 1;
    }
  }
  endLine(end);  // the last line needs no line end
  std::sort(entries_.begin(), entries_.end(), FormatBindingLess);
}

const FormatBinding* FormatOverrideSet::Find(const UStringRef<UTF8>& key) const {
  auto found = std::lower_bound(entries_.begin(), entries_.end(),
                                FormatBinding(key, UStringRef<UTF8>()), FormatBindingLess);
  if (found == entries_.end() || !SameBytes(found->first, key))
    return nullptr;
  return &*found;
}

bool FormatOverrideSet::HasOverride(const UStringRef<UTF8>& key) const {
  return Find(key) != nullptr;
}

UStringRef<UTF8> FormatOverrideSet::GetOverride(const UStringRef<UTF8>& key) const {
  const FormatBinding* entry = Find(key);
  if (entry == nullptr)
    throw FormatOverrideNotFound();
  return entry->second;
}

// ---------------------------------------------------------------------------------------
// Lookups walk the links directly: a SequenceLoop would register itself with the list,
// which is a write, and lookups run on many threads at once.

FormatOverrideContext::~FormatOverrideContext() = default;

bool FormatOverrideContext::HasOverride(const UStringRef<UTF8>& key) const {
  for (ListNode* node = languages.First(); node != nullptr; node = node->Next()) {
    if (ListOf<const FormatOverrideSet>::DownCast(node)->item->HasOverride(key))
      return true;
  }
  return false;
}

UStringRef<UTF8> FormatOverrideContext::Override(const UStringRef<UTF8>& key,
                                                 const UStringRef<UTF8>& fallback) const {
  for (ListNode* node = languages.First(); node != nullptr; node = node->Next()) {
    const FormatOverrideSet* set = ListOf<const FormatOverrideSet>::DownCast(node)->item;
    if (set->HasOverride(key))
      return set->GetOverride(key);
  }
  return fallback;
}

UStringRef<UTF8> FormatOverrideContext::Override(const UStringRef<UTF8>& key) const {
  return Override(key, key);
}

void FormatOverrideContext::AddLanguage(FormatOverrideLink& link) {
  languages.Add(link, BeforeStart());
}

void FormatOverrideContext::RemoveLanguage(FormatOverrideLink& link) {
  if (link.Owner() == &languages)
    languages.Remove(link);
}

bool FormatOverrideContext::isCustom() {
  return false;
}

std::unique_ptr<FormatOverrideContext> FormatOverrideContext::CreateNewInstance() const {
  return std::make_unique<FormatOverrideContext>();
}

// ---------------------------------------------------------------------------------------

FormatOverrideScope::FormatOverrideScope(const FormatOverrideSet& set)
    : FormatOverrideScope(set, GlobalFormatOverrideContext()) {}

FormatOverrideScope::FormatOverrideScope(const FormatOverrideSet& set,
                                         FormatOverrideContext& context)
    : link_(&set), context_(context) {
  context_.AddLanguage(link_);
}

FormatOverrideScope::~FormatOverrideScope() {
  context_.RemoveLanguage(link_);
}

FormatOverrideContext& GlobalFormatOverrideContext() {
  FormatOverrideContext* custom = customContext.load(std::memory_order_acquire);
  return custom != nullptr ? *custom : DefaultContext();
}

void SetCustomFormatOverrideContext(std::unique_ptr<FormatOverrideContext>& context) {
  FormatOverrideContext* incoming = context.release();
  AccessLocker held(InstallLock());
  FormatOverrideContext* installed = customContext.load(std::memory_order_acquire);
  if (incoming == installed)
    return;
  customContext.store(incoming, std::memory_order_release);
  delete installed;
}

FormatOverrideContext* GetCustomFormatOverrideContext() {
  return customContext.load(std::memory_order_acquire);
}

FormatPlusArguments<0> UFormat(const UStringRef<UTF8>& key, const UStringRef<UTF8>& fallback,
                               const FormatOverrideContext& context) {
  return FormatPlusArguments<0>(key, context.Override(key, fallback));
}

FormatPlusArguments<0> UFormat(const UStringRef<UTF8>& key, const UStringRef<UTF8>& fallback) {
  return UFormat(key, fallback, GlobalFormatOverrideContext());
}

}  // namespace orv::base
