#pragma once

// Shared text: the owner for many holders of one long text.
//
//   SharedUString<E>  an owner whose copies share one heap buffer instead of duplicating it.
//                     The last holder frees the buffer; a holder that changes its text (by
//                     assignment or +=) first leaves the group and takes a private buffer,
//                     so changing one holder's text never changes another's.
//
// A text of up to 64 units lives inside its object and is never shared: copies of short
// texts are plain copies. Each SharedUString is a UStringBody followed by a SharingLink
// (foundation/base/threads/sharing.h) that ties together every holder of the same buffer.
//
// Taking text in:
//   - from a (non-const) AutoUString: the text is taken over and the AutoUString left empty;
//   - from anything else that views as text (a UStringRef, a CopiedUString, a const
//     AutoUString): a private copy;
//   - from another SharedUString (copy construction or assignment): shares its buffer.
//
// Threads: holders of one buffer may be copied and destroyed on different threads at the
// same time, and several threads may copy from one holder at once (a copy changes the
// holder's bookkeeping only under the group's lock). The text of a shared buffer never
// changes, so holders read it without locking. As with the other owners, one holder is
// changed (assigned, appended to, destroyed) by one thread at a time, and not while other
// threads copy from it. Views (Ref(), begin()) must not outlive the holder they came from.
//
// Example:
//   AutoUString<UTF8> built = BuildReport();          // a long text
//   SharedUString<UTF8> report(built);                // built is now empty
//   SharedUString<UTF8> forUpload = report;           // same buffer, no copy
//   std::thread([copy = report] { Send(copy.Ref()); }).detach();
//   forUpload += U8("\n");                            // forUpload has a buffer of its own
//
// Comparisons and the other text operations (foundation/base/text/text_ops.h) accept SharedUString
// through the TextView overload below.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/sharing.h"

namespace orv::base {

// The storage of a SharedUString: its body and its share in the group that uses the body's
// heap buffer. Every body of a group uses one buffer, with the shared flag set in each body
// that has been shared; only the group's last holder frees it.
template <class E>
class SharedUStringBody {
 public:
  using Unit = typename E::Unit;

  SharedUStringBody() = default;
  SharedUStringBody(const SharedUStringBody&) = delete;
  SharedUStringBody& operator=(const SharedUStringBody&) = delete;
  ~SharedUStringBody() { Leave(); }

 protected:
  // The release step, run before the body takes new content: the body leaves its group for
  // `replacement` (a fresh link of its own), freeing the buffer when it was the last holder
  // and else only forgetting it.
  void ReleaseStep(SharingLink& replacement) noexcept {
    link_.swap(replacement);
    if (replacement.Release())
      FreeAsLastHolder();
    else
      UStringBody<E>::Defaults(body_);
  }

  // The release step at destruction: no new link is needed.
  void Leave() noexcept {
    if (link_.Release())
      FreeAsLastHolder();
    else
      UStringBody<E>::Defaults(body_);
  }

  // For an empty body that is alone in its group: shares other's text (a short text is
  // copied) and joins other's group.
  void JoinGroupOf(const SharedUStringBody& other) {
    // A short text is copied, and a copy shares no buffer: the body stays alone, without
    // the counter block and the locked join that a group would cost. Nothing of other is
    // written, so copies on several threads at once do not race.
    if (other.body_.IsInline()) {
      body_.Duplicate(other.body_);
      return;
    }
    // Share marks other's body as shared too; that write happens under the group's lock, so
    // that threads copying from one holder at once do not race on it.
    UStringBody<E>& source = const_cast<UStringBody<E>&>(other.body_);
    link_.JoinGroupOf(other.link_, [&] { body_.Share(source); });
  }

  // Shares other's text in place of this body's own.
  void Link(const SharedUStringBody& other) {
    if (&other == this)
      return;
    SharingLink replacement;
    ReleaseStep(replacement);
    JoinGroupOf(other);
  }

  // Replaces the text with `fresh`'s (a body that nobody else uses), taking it over; the
  // body moves to `replacement`, a fresh link made by the caller before anything changed.
  void SeizeFresh(UStringBody<E>& fresh, SharingLink& replacement) noexcept {
    ReleaseStep(replacement);
    body_.Seize(fresh);
  }

  UStringBody<E> body_;
  SharingLink link_;

 private:
  // Only the last holder gets here, so the buffer is no longer shared: clear the flag by
  // seizing the body, which frees a heap buffer as `last` goes.
  void FreeAsLastHolder() noexcept {
    if (body_.IsInline()) {
      UStringBody<E>::Defaults(body_);  // no heap buffer: nothing to free
      return;
    }
    UStringBody<E> last(body_.Encoding());
    last.Seize(body_);
  }
};

template <class E>
class SharedUString : public SharedUStringBody<E> {
 public:
  using Unit = typename E::Unit;

  // Empty, alone in its group.
  SharedUString() = default;

  // Takes a non-const AutoUString's text over and leaves the AutoUString empty. The text is
  // copied into a body of the same capacity, so a buffer the AutoUString's body shared with
  // others is never adopted. (Const AutoUStrings and CopiedUStrings are copied by the view
  // constructor instead.)
  template <class A>
  requires std::same_as<std::remove_reference_t<A>, AutoUString<E>> SharedUString(
      A&& text) {  // NOLINT: implicit, like the other owners' conversions
    TakeOverFresh(text);
  }

  // A private copy of the view's units, with the view's encoding.
  SharedUString(const UStringRef<E>& text) {  // NOLINT: implicit on purpose
    size_t n = text.SizeInUnits();
    this->body_.Reset(text.Encoding(), n, UStringBody<E>::kInlineUnits);
    UStringBody<E>::CopyUnits(this->body_.Get(), text.begin(), n);
  }

  // Shares other's text.
  SharedUString(const SharedUString& other) { this->JoinGroupOf(other); }
  SharedUString& operator=(const SharedUString& other) {
    this->Link(other);
    return *this;
  }

  template <class A>
  requires std::same_as<std::remove_reference_t<A>, AutoUString<E>> SharedUString& operator=(
      A&& text) {
    TakeOver(text);
    return *this;
  }

  // Appends t into a private buffer of max(64, new length, 2 x old length) units; the other
  // holders keep the old text. An empty t changes nothing. Appending the string's own text
  // is safe (the new buffer is filled before the old one is let go).
  SharedUString& operator+=(const UStringRef<E>& t) {
    size_t tlen = t.SizeInUnits();
    if (tlen == 0)
      return *this;
    UStringBody<E>& body = this->body_;
    size_t len = body.SizeInUnits();
    if (tlen > SIZE_MAX - len)
      throw std::bad_array_new_length();
    size_t needed = len + tlen;
    uint64_t doubled = len > UINT64_MAX / 2 ? UINT64_MAX : uint64_t(len) * 2;
    UStringBody<E> grown(body.Encoding());
    grown.Allocate(needed, std::max<uint64_t>(needed, doubled));
    UStringBody<E>::CopyUnits(grown.Get(), body.Get(), len);
    UStringBody<E>::CopyUnits(grown.Get() + len, t.begin(), tlen);
    SharingLink replacement;
    this->SeizeFresh(grown, replacement);
    return *this;
  }

  UStringRef<E> Ref() const {
    return UStringRef<E>(this->body_.Get(), this->body_.end(), this->body_.Encoding());
  }
  operator UStringRef<E>() const { return Ref(); }
  const Unit* begin() const { return this->body_.Get(); }
  const Unit* end() const { return this->body_.end(); }
  const E& Encoding() const { return this->body_.Encoding(); }

 private:
  // A holder just made is alone in its group with an empty body: the text goes straight
  // into the body, with no replacement link to make and the first one to let go.
  void TakeOverFresh(AutoUString<E>& text) {
    if (text.Body().IsInline()) {
      // A short text, which no other body can share: copied straight into the empty body
      // (Duplicate keeps it inline and cannot fail), and the AutoUString emptied as Release
      // would leave it (an inline body has nothing to free).
      this->body_.Duplicate(text.Body());
      UStringBody<E>::Defaults(text.Body());
      return;
    }
    UStringBody<E> fresh(text.Body());  // same capacity; may throw, changing nothing
    static_cast<void>(text.Release());  // emptied (and its buffer freed) here
    this->body_.Seize(fresh);
  }
  void TakeOver(AutoUString<E>& text) {
    // Everything that can fail comes before the AutoUString is emptied.
    UStringBody<E> fresh(text.Body());  // same capacity
    SharingLink replacement;
    static_cast<void>(text.Release());  // emptied (and its buffer freed) here
    this->SeizeFresh(fresh, replacement);
  }
};

// Lets the comparisons and operations of foundation/base/text/text_ops.h take shared text.
template <class E>
UStringRef<E> TextView(const SharedUString<E>& t) {
  return t.Ref();
}

}  // namespace orv::base
