#pragma once

// HeaderTextTranscoder: a header value with RFC 2047 encoded words, decoded into UTF-8
// text ("=?utf-8?B?...?=", "=?iso-8859-1?q?caf=E9?=" and plain text between them).
//
// Plain text outside encoded words is in the default character set given at construction
// (ISO-8859-1 unless said otherwise). Three character sets are known, names compared after
// NormalizeIANAEncoding (so "Latin1", "ISO_8859-1" and "US-ASCII" spellings all do):
// "utf-8", "iso-8859-1" and "us-ascii". An encoded word in any other set raises
// EncodingUnknownToSimpleIANATranscoder; bytes that are not valid in their set (a byte of
// 0x80 or more in US-ASCII, broken UTF-8) raise InvalidTextEncoding. The cutting into runs
// is TextHeaderDecoder's (trust/mime/transfer_decoding.h).
//
// The target is written at ReceiveEnd only, so a failed value leaves it as it was. The
// text has no length limit. Used by one thread at a time; the target is borrowed.
//
// Example:
//   CopiedUString<UTF8> name;
//   HeaderTextTranscoder header;
//   StartReceiveAndEnd(header(name), ConstData("=?utf-8?q?caf=C3=A9?= au lait"));
//   // name == "caf\xc3\xa9 au lait"

#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/named_encoding_tag.h"
#include "foundation/base/text/ustring.h"
#include "trust/mime/transfer_decoding.h"

namespace orv::mime {

class EncodingUnknownToSimpleIANATranscoder : public base::DebuggableException {};

class HeaderTextTranscoder : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;

  explicit HeaderTextTranscoder(const base::IANANamedTextEncoding& defaultCharacterSet =
                                    base::IANANamedTextEncoding("iso-8859-1"));
  HeaderTextTranscoder(const HeaderTextTranscoder&) = delete;
  HeaderTextTranscoder& operator=(const HeaderTextTranscoder&) = delete;

  // Binds the target; returns the transcoder.
  base::DataReceiver& operator()(base::CopiedUString<base::UTF8>& target);

  void Start() override;
  void Receive(base::ConstData d) override;
  void ReceiveEnd() override;

 private:
  enum class Set { UTF8, Latin1, USAscii };

  // One run: its bytes are kept and converted when the run ends.
  class Run : public base::DataReceiver {
   public:
    using base::DataReceiver::Receive;
    explicit Run(HeaderTextTranscoder& owner) : owner_(&owner) {}
    void Start() override { bytes_.clear(); }
    void Receive(base::ConstData d) override;
    void ReceiveEnd() override;
    Set set = Set::Latin1;

   private:
    HeaderTextTranscoder* owner_;
    std::string bytes_;
  };

  class Runs : public MulticharsetTextReceiver {
   public:
    explicit Runs(HeaderTextTranscoder& owner) : owner_(&owner) {}
    base::DataReceiver& UseDefaultCharacterSet() override;
    base::DataReceiver& UseCharacterSet(base::ConstData name) override;

   private:
    HeaderTextTranscoder* owner_;
  };

  static Set SetOf(const base::IANANamedTextEncoding& name);

  base::CopiedUString<base::UTF8>* target_ = nullptr;
  Set default_;
  std::string utf8_;
  Run run_;
  Runs runs_;
  TextHeaderDecoder decoder_;
};

}  // namespace orv::mime
