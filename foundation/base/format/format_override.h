#pragma once

// Replaceable formats: translations and customisations of message texts.
//
// Every overridable message starts with UFormat, which asks a context for the format that
// belongs to a key (the English format text as written in the code) and yields a
// FormatPlusArguments (foundation/base/format/format.h) to which the arguments are then attached.
// Arguments are bound by name through the key, so a replacement may reorder placeholders.
//
//   FormatOverrideSet      key -> replacement, read from a text of tab-separated lines
//   FormatOverrideContext  the registered sets, most recently registered first
//   FormatOverrideScope    registers one set with a context for its own lifetime
//
// Override text: lines end at each CR and at each LF (so CR LF leaves an empty line, which
// is ignored). The key runs to the first tab of a line, the replacement from after the
// last tab to the end of the line. Lines without a tab or with an empty key are skipped;
// an empty replacement is allowed. No escapes, comments or quoting.
//
// Lifetimes and threads:
// - A set keeps views into the text it was made from: that text must outlive the set and
//   its copies. A scope must end before its set and its context are destroyed.
// - Contexts are not locked. Register and remove sets on one thread (in practice at
//   start-up); lookups may then run on any thread while no registration changes.
// - A custom context, once installed, stays until it is replaced or the process exits;
//   scopes registered with it must end before it is replaced. Sets registered with the
//   default context are not consulted while a custom context is installed.
//
// Example:
//   static const char kGerman[] = "January\tJanuar\n{sign}{days} days\t{sign}{days} Tage\n";
//   FormatOverrideSet german(U8(kGerman), U8("German"));
//   FormatOverrideScope active(german);
//   AutoUString<UTF8> s = MakeUString(UFormat(U8("{sign}{days} days"),
//                                             U8("{sign}{days} days")) + U8("-") + U8("3"));
//   // s is "-3 Tage"

#include <memory>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/format/format.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/list.h"

namespace orv::base {

// A set has no entry for the key asked for.
class FormatOverrideNotFound : public DebuggableException {};

class FormatOverrideSet {
 public:
  // Reads the override text (see above). `text` must outlive the set and its copies.
  explicit FormatOverrideSet(const UStringRef<UTF8>& text,
                             const UStringRef<UTF8>& name = UStringRef<UTF8>());

  bool HasOverride(const UStringRef<UTF8>& key) const;
  // The replacement for `key`; of several lines with that key, the bytewise smallest
  // replacement. Raises FormatOverrideNotFound when there is none.
  UStringRef<UTF8> GetOverride(const UStringRef<UTF8>& key) const;

  // The name given at construction (a language name, say); not used in lookups.
  UStringRef<UTF8> Name() const { return name_.Ref(); }
  // The entries (key, replacement), sorted by key and then replacement.
  const std::vector<FormatBinding>& Entries() const { return entries_; }

 private:
  // The first entry with `key`, or null.
  const FormatBinding* Find(const UStringRef<UTF8>& key) const;

  std::vector<FormatBinding> entries_;
  CopiedUString<UTF8> name_;
};

using FormatOverrideLink = ListLink<const FormatOverrideSet>;

// The active sets. Derived contexts (isCustom() true) may decide lookups differently.
class FormatOverrideContext {
 public:
  FormatOverrideContext() = default;
  FormatOverrideContext(const FormatOverrideContext&) = delete;
  FormatOverrideContext& operator=(const FormatOverrideContext&) = delete;
  virtual ~FormatOverrideContext();

  // Whether any registered set has the key.
  virtual bool HasOverride(const UStringRef<UTF8>& key) const;
  // The replacement from the most recently registered set that has the key, else
  // `fallback`.
  virtual UStringRef<UTF8> Override(const UStringRef<UTF8>& key,
                                    const UStringRef<UTF8>& fallback) const;
  // Override(key, key).
  virtual UStringRef<UTF8> Override(const UStringRef<UTF8>& key) const;
  // Registers the link's set in front of the others. The link must be in no list.
  virtual void AddLanguage(FormatOverrideLink& link);
  // Unlinks the link; a link that is not registered here is left alone.
  virtual void RemoveLanguage(FormatOverrideLink& link);
  virtual bool isCustom();
  // A new, empty context of the base class.
  virtual std::unique_ptr<FormatOverrideContext> CreateNewInstance() const;

 protected:
  // Links to the registered sets, newest first; neither sets nor links are owned.
  ListOf<const FormatOverrideSet> languages;
};

// Registers `set` with `context` from construction to destruction.
class FormatOverrideScope {
 public:
  explicit FormatOverrideScope(const FormatOverrideSet& set);
  FormatOverrideScope(const FormatOverrideSet& set, FormatOverrideContext& context);
  FormatOverrideScope(const FormatOverrideScope&) = delete;
  FormatOverrideScope& operator=(const FormatOverrideScope&) = delete;
  virtual ~FormatOverrideScope();

 private:
  FormatOverrideLink link_;
  FormatOverrideContext& context_;
};

// The custom context when one is installed, otherwise the default context (made on first
// use, thread-safely, and kept until the process exits).
FormatOverrideContext& GlobalFormatOverrideContext();

// Takes the object out of `context` (left empty) and installs it, deleting the context
// installed before; an empty pointer removes the custom context. Installing the object
// that is already installed changes nothing.
void SetCustomFormatOverrideContext(std::unique_ptr<FormatOverrideContext>& context);

// The installed custom context, or null.
FormatOverrideContext* GetCustomFormatOverrideContext();

// A message without arguments whose key is `key` and whose format is what `context`
// gives for it, `fallback` when nothing overrides it. Callers pass the same text as key
// and fallback.
FormatPlusArguments<0> UFormat(const UStringRef<UTF8>& key, const UStringRef<UTF8>& fallback,
                               const FormatOverrideContext& context);
FormatPlusArguments<0> UFormat(const UStringRef<UTF8>& key, const UStringRef<UTF8>& fallback);

}  // namespace orv::base
