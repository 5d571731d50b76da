#pragma once

// ActionParameterTable: the named parameters of one action, in the order they were added.
// The action message's "action-parameter" fields (content/evaluation/action_field_receiver.h),
// the script's "parameter" command and the action engine add them; the script's commands and
// relevance read them by name. The table lives here, below the engine, because the action
// record of this library holds one; the engine owns its meaning.
//
// Line form (Add):   "name" = "value"        or   "name" = secure "value"
//   Blanks and tabs may stand around the "="; trailing blanks, tabs, CR and LF are dropped.
//   The value runs to the LAST double quote of the line, so it may hold quotes unescaped.
//   "secure" is matched in any case and must be followed by exactly one blank. The name is
//   percent-decoded and read in the deployment's content encoding; it may not be empty or
//   hold "=". With percentDecodeValue, a value holding "%" is decoded as escapes of bytes in
//   the content encoding ("%" with fewer than two bytes after it is a syntax error; a digit
//   that is not hexadecimal counts as 0).
// Results: added, syntax, exists (names are unique ignoring case; the table is unchanged),
// transcode (the value cannot be expressed in the content encoding, or no conversion is
// installed). A name not valid in the content encoding throws the conversion's
// CharacterSetResult; in every failing case the table is unchanged.
//
// Pre-download pass: MarkPreDownloadEntries remembers the count; RemovePreDownloadEntries
// drops what was added after it (the parameters the download commands' dry run added).
//
// Secure values: DecryptSecureActionParameters replaces each secure value (Base64 of the
// content the deployment encrypted for this agent) by its plain text, once per table. The
// decoder is supplied by the caller: this library holds no key and derives none. The state
// goes 0 -> 1 -> 2 and never back; a failure leaves it at 1, so every later attempt fails at
// once (values already decrypted stay decrypted). Copies (operator=) take the items and the
// mark, not the decryption state.
//
// Conversions: three process-wide hooks installed once at start-up (SetTranscodeFunctions),
// each (input, output, context text for its log line) -> bool; null means not available.
//
// Threads: main thread only; the hooks are set before any table is used.
//
// Example:
//   ActionParameterTable t;
//   t.Add(U8("\"a\" = \"b \"q\" c\"\n"), false);     // added: a is the text b "q" c
//   UStringRef<UTF8> v; bool secure;
//   t.Find(U8("A"), v, secure);                       // true, v == b "q" c, secure false

#include <cstdint>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/extensible_array.h"
#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/text/ustring.h"

namespace orv::evaluation {

struct ActionParameterItem {
  base::CopiedUString<base::UTF8> name;
  base::CopiedUString<base::UTF8> value;
  bool secure = false;
};

// The plain form of a secure value, as the agent undoes the deployment's encryption of
// content addressed to it. Implemented above this library (the site file transforms).
class SecureParameterDecoder {
 public:
  virtual ~SecureParameterDecoder();
  // The transform is the encrypted kind; nothing else can hold a secure value.
  virtual bool IsEncrypted() const = 0;
  // The decoded bytes of one value (in the content encoding); throws on any failure.
  virtual std::string Decode(base::ConstData stored) = 0;
};

class ActionParameterDecryptionFailure : public base::ExceptionPL {
 public:
  // line is always 0 here.
  ActionParameterDecryptionFailure(std::uint16_t line, const base::UStringRef<base::UTF8>& text)
      : ExceptionPL(text), line_(line) {}
  std::uint16_t Line() const { return line_; }

 private:
  std::uint16_t line_;
};

class ActionParameterTable {
 public:
  enum APAddError : std::uint32_t { added = 0, syntax = 1, exists = 2, transcode = 3 };
  using UTF8ToLocalFunction = bool (*)(const base::UStringRef<base::UTF8>&,
                                       base::AutoUString<base::Local8Bit>&, const char*);
  using UTF8ToContentFunction = bool (*)(const base::UStringRef<base::UTF8>&,
                                         base::AutoUString<base::IANANamedTextEncoding>&,
                                         const char*);
  using ContentToUTF8Function = bool (*)(const base::UStringRef<base::IANANamedTextEncoding>&,
                                         base::AutoUString<base::UTF8>&, const char*);

  static void SetTranscodeFunctions(UTF8ToLocalFunction utf8ToLocal,
                                    UTF8ToContentFunction utf8ToContent,
                                    ContentToUTF8Function contentToUtf8);

  ActionParameterTable() = default;
  ActionParameterTable(const ActionParameterTable& other);
  ActionParameterTable& operator=(const ActionParameterTable& other);
  ~ActionParameterTable();

  APAddError Add(const base::UStringRef<base::UTF8>& line, bool percentDecodeValue);
  // Ignoring case; value is a view into the table, valid until the item changes.
  bool Find(const base::UStringRef<base::UTF8>& name, base::UStringRef<base::UTF8>& value,
            bool& secure) const;
  bool HaveSecureActionParameter() const;

  void MarkPreDownloadEntries();
  void RemovePreDownloadEntries();

  // Throws ActionParameterDecryptionFailure ("Action Parameter Decryption Failure.").
  void DecryptSecureActionParameters(SecureParameterDecoder& decoder);

  std::uint32_t Count() const { return items_.Count(); }
  const ActionParameterItem& Item(std::uint32_t i) const { return items_[i]; }
  std::uint32_t DecryptionState() const { return decryptionState_; }

 private:
  base::ExtensibleArray<ActionParameterItem, 1> items_;
  std::uint32_t preDownloadMark_ = 0;
  std::uint32_t decryptionState_ = 0;
};

}  // namespace orv::evaluation
