#pragma once

// Structured header values: the small push parsers that every reader of MIME-like messages
// (mastheads, site file lists, content messages, signed messages) runs over a field value,
// and the vocabulary of MIME types.
//
//   StructuredFieldMaker    a DataReceiver that cuts an RFC 822 structured value into
//                           lexemes (atoms, quoted strings, comments, domain literals and
//                           special characters) and reports them to a
//   StructuredFieldReceiver the event interface of those lexemes
//   ContentTypeReceiver     a StructuredFieldReceiver that reads a Content-Type value into a
//                           MIMEType and keeps the parameters "boundary", "type", "charset",
//                           "micalg" and "protocol"
//   ContentTypeFieldMaker   a DataReceiver that reads Content-Type values into one, taking the
//                           results of the last value over when a value repeats it
//   MIMEMajorType, MIMEType the enumerated MIME types: a MIMEType is its major type times
//                           4096 plus the subtype's index (multipart/signed is 0x500B)
//   HashAlgorithmReceiver   a DataReceiver that reads a comma-separated list of digest
//                           names ("micalg", a site certificate's hash list) into a
//                           HashAlgorithmSet
//   IntegerMaker            a DataReceiver that reads an unsigned 32-bit decimal value
//
// Values reach these parsers unfolded (the header parser replaces each folded line break by
// one space), so a value never holds a line break; a carriage return or line feed outside a
// quoted string, comment or domain literal is refused like any other control character.
//
// Contracts:
// - Each parser serves one value per Start ... ReceiveEnd and may be reused for the next
//   value; the bytes may be cut anywhere, and the result does not depend on the cut.
// - Parsing allocates nothing (the micalg set excepted, which holds its algorithms in a
//   std::set): values are kept in fixed inline buffers and bytes beyond a buffer's room are
//   dropped without notice (token, boundary, type parameter and protocol 80 bytes, charset
//   40).
// - A malformed value raises InvalidMIMEData from the Receive or ReceiveEnd that finds the
//   fault; what the receiver collected before stays.
// - Objects are used by one thread at a time; the character classes and type tables are
//   constant data that any thread may read.
//
// Deliberate differences from a plain RFC 822 reading, for what senders write:
// - In a content type the full stop is an atom character, as in the tokens of RFC 2045, so
//   "application/vnd.ms-excel" and a parameter such as name=report.txt read as written.
// - A digest name longer than the 20-byte name buffer is an unknown algorithm (it adds
//   nothing to the set) instead of failing the whole value.
//
// Example:
//   ContentTypeReceiver contentType;
//   StructuredFieldMaker field(contentType);
//   StartReceiveAndEnd(field, ConstData("Multipart/Signed; protocol=\"application/"
//                                       "pkcs7-signature\"; micalg=SHA-256; boundary=\"b1\""));
//   contentType.Type() == MIMEType::MultipartSigned;     // 0x500B
//   contentType.Boundary();                              // "b1"
//   contentType.Micalg().Contains(NID_sha256);           // true
//
//   unsigned size = 7;
//   IntegerMaker number;
//   StartReceiveAndEnd(number(size), ConstData(" 4 2 "));  // size == 42
//   StartReceiveAndEnd(number(size), ConstData("42x"));    // size stays 42

#include <cstdint>

#include "foundation/base/bytes/buffer_filler.h"
#include "foundation/base/bytes/byte_set.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "trust/crypto/hash_receiver.h"

namespace orv::mime {

// A structured value that breaks the syntax: a control character outside quotes, comments
// and domain literals, or a content type whose special characters are out of order.
class InvalidMIMEData : public base::DebuggableException {};

// The lexemes of one structured value, in order. Every default does nothing (or drops the
// lexeme's bytes); a receiver overrides what it reads.
class StructuredFieldReceiver {
 public:
  // extraSpecial: characters this receiver wants reported as special characters, so they
  // never occur in atoms. extraAtom: RFC 822 special characters this receiver reads as atom
  // characters. Both are borrowed (usually static sets).
  explicit StructuredFieldReceiver(const base::ByteSet& extraSpecial = base::ByteSet::None(),
                                   const base::ByteSet& extraAtom = base::ByteSet::None())
      : extraSpecial_(&extraSpecial), extraAtom_(&extraAtom) {}
  virtual ~StructuredFieldReceiver();

  // A new value begins.
  virtual void Start() {}
  // One special character outside every lexeme.
  virtual void ReceiveSpecialCharacter(unsigned char c);
  // Each returns the receiver of the lexeme's bytes (Start, pieces, ReceiveEnd). A quoted
  // string goes where an atom goes unless StartQuotedString is overridden; its bytes arrive
  // without the quotes and with each backslash escape resolved.
  virtual base::DataReceiver& StartAtom();
  virtual base::DataReceiver& StartQuotedString();
  virtual base::DataReceiver& StartDomainLiteral();
  // The comment's text without its outer parentheses (nested ones stay).
  virtual base::DataReceiver& StartComment();
  // The value ended.
  virtual void ReceiveEnd() {}

  const base::ByteSet& ExtraSpecial() const { return *extraSpecial_; }
  const base::ByteSet& ExtraAtom() const { return *extraAtom_; }

 protected:
  StructuredFieldReceiver(const StructuredFieldReceiver&) = default;
  StructuredFieldReceiver& operator=(const StructuredFieldReceiver&) = default;

 private:
  const base::ByteSet* extraSpecial_;
  const base::ByteSet* extraAtom_;
};

// The tokenizer. The receiver is borrowed and must outlive the values it is bound for.
class StructuredFieldMaker : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;

  // Unbound: bind a receiver before Start.
  StructuredFieldMaker();
  explicit StructuredFieldMaker(StructuredFieldReceiver& receiver);
  StructuredFieldMaker(const StructuredFieldMaker&) = delete;
  StructuredFieldMaker& operator=(const StructuredFieldMaker&) = delete;

  // Binds receiver and returns the maker as the receiver of the value's bytes.
  base::DataReceiver& operator()(StructuredFieldReceiver& receiver);

  void Start() override;
  void Receive(base::ConstData d) override;
  // Ends an open lexeme as if it were closed (an unclosed quote is no error), then the value.
  void ReceiveEnd() override;

  // The RFC 822 specials that do not open a lexeme: ) , . : ; < > @ \ ]
  static const base::ByteSet& Special();
  // Bytes 33 to 255 without the RFC 822 specials.
  static const base::ByteSet& Allowed();

 private:
  // ORDER: Receive's switch.
  enum class State : std::uint8_t {
    StartLexeme,  // between lexemes: white space, specials, or what opens the next one
    InAtom,
    InQuotedString,
    InComment,
    InDomainLiteral,
  };

  void Bind(StructuredFieldReceiver& receiver);
  void StartLexeme(base::ConstBuffer& in);
  void InAtom(base::ConstBuffer& in);
  // Quoted strings and domain literals: text up to the closing byte, backslash escapes.
  void InQuoted(base::ConstBuffer& in, unsigned char closing);
  void InComment(base::ConstBuffer& in);
  void BeginLexeme(base::DataReceiver& lexeme, State next);
  void EndLexeme();

  StructuredFieldReceiver* receiver_ = nullptr;
  base::DataReceiver* lexeme_;
  base::ByteSet atom_;      // Allowed() with the receiver's extra atoms, less its extra specials
  base::ByteSet specials_;  // Special() with the receiver's extra specials, less its extra atoms
  std::uint32_t commentDepth_ = 0;
  bool escape_ = false;
  State state_ = State::StartLexeme;
};

class MIMEMajorType {
 public:
  // ORDER: the major names table of structured_field.cpp.
  enum Value : std::uint32_t {
    Text = 0,
    Image = 1,
    Audio = 2,
    Video = 3,
    Application = 4,
    Multipart = 5,
    Message = 6,
    Unknown = 7,
  };

  constexpr MIMEMajorType(Value v = Unknown) : value_(v) {}

  // The major type of a lower-case token; Unknown when there is none.
  static MIMEMajorType Lookup(base::ConstData token);
  // "text", "image", ...; null for Unknown.
  const char* Name() const;

  constexpr Value AsValue() const { return value_; }
  constexpr operator Value() const { return value_; }

 private:
  Value value_;
};

class MIMEType {
 public:
  static constexpr std::uint32_t majorFactor = 4096;

  // Major type * 4096 + subtype index; the last value of each major type is its unknown
  // subtype. ORDER: the subtype tables of structured_field.cpp.
  enum Value : std::uint32_t {
    TextPlain = 0x0000,
    TextRichText,
    TextTabSeparatedValues,
    TextHTML,
    TextEnriched,
    TextRFC822Headers,
    TextRTF,
    TextUnknown,

    ImageJPEG = 0x1000,
    ImageGIF,
    ImageG3Fax,
    ImageIEF,
    ImageTIFF,
    ImageXPICT,
    ImageXBMP,
    ImageUnknown,

    AudioBasic = 0x2000,
    AudioXAIFF,
    AudioXWAV,
    AudioXMPEG,
    AudioXMIDI,
    AudioUnknown,

    VideoMPEG = 0x3000,
    VideoQuickTime,
    VideoXMSVideo,
    VideoUnknown,

    ApplicationOctetStream = 0x4000,
    ApplicationPostScript,
    ApplicationODA,
    ApplicationAtomicMail,
    ApplicationAndrewInset,
    ApplicationSlate,
    ApplicationWITA,
    ApplicationDECDX,
    ApplicationDCARFT,
    ApplicationActiveMessage,
    ApplicationRTF,
    ApplicationAppleFile,
    ApplicationMacBinHex40,
    ApplicationNewsMessageID,
    ApplicationNewsTransmission,
    ApplicationWordPerfect51,
    ApplicationPDF,
    ApplicationZip,
    ApplicationMacWriteII,
    ApplicationMSWord,
    ApplicationRemotePrinting,
    ApplicationPGPEncrypted,
    ApplicationPGPKeys,
    ApplicationPGPSignature,
    ApplicationPKCS7Signature,
    ApplicationVndMSExcel,
    ApplicationXAppleScript,
    ApplicationXGZip,
    ApplicationXStuffit,
    ApplicationXMacBinary,
    ApplicationXCompress,
    ApplicationXTar,
    ApplicationXPragleWindowsFindFile,
    ApplicationXPragleWindowsShell,
    ApplicationXPragleWindowsEdit,
    ApplicationXPragleWindowsRegistry,
    ApplicationXPragleWindowsScript,
    ApplicationXVelkorAnalysisTemplate,
    ApplicationXVelkorDeVuvaziAction,
    ApplicationXVelkorDeVuvaziAnalysis,
    ApplicationXVelkorDeVuvaziProperty,
    ApplicationXVelkorDeVuvaziPropertyReference,
    ApplicationXSh,
    ApplicationXPython,
    ApplicationXPragleWindowsPowerShell,
    ApplicationXPragleModule,
    ApplicationXX509UserCert,
    ApplicationXVelkorVKastInstructions,
    ApplicationUnknown,

    MultipartMixed = 0x5000,
    MultipartAlternative,
    MultipartDigest,
    MultipartParallel,
    MultipartAppleDouble,
    MultipartByteRanges,
    MultipartHeaderSet,
    MultipartEncrypted,
    MultipartFormData,
    MultipartRelated,
    MultipartReport,
    MultipartSigned,
    MultipartVoiceMessage,
    MultipartXDirectory,
    MultipartUnknown,

    MessageRFC822 = 0x6000,
    MessagePartial,
    MessageExternalBody,
    MessageNews,
    MessageHTTP,
    MessageDeliveryStatus,
    MessageUnknown,

    Unknown = 0x7000,  // the major type is unknown
  };

  constexpr MIMEType(Value v = TextPlain) : value_(v) {}

  // By major type: the subtype lookup of that major type (lower-case token); Unknown for a
  // major type that is unknown itself.
  static MIMEType Lookup(MIMEMajorType major, base::ConstData subtype);
  // One per major type: the subtype's value, or the major type's unknown value.
  static MIMEType TextType(base::ConstData subtype);
  static MIMEType ImageType(base::ConstData subtype);
  static MIMEType AudioType(base::ConstData subtype);
  static MIMEType VideoType(base::ConstData subtype);
  static MIMEType ApplicationType(base::ConstData subtype);
  static MIMEType MultipartType(base::ConstData subtype);
  static MIMEType MessageType(base::ConstData subtype);

  constexpr MIMEMajorType Major() const {
    return MIMEMajorType(static_cast<MIMEMajorType::Value>(value_ / majorFactor));
  }
  // The subtype's display name ("plain", "PKCS7-Signature", "x-directory"); null for an
  // unknown subtype or major type.
  const char* Name() const;

  constexpr Value AsValue() const { return value_; }
  constexpr operator Value() const { return value_; }

 private:
  Value value_;
};

// Reads "name, name, ..." into a set of digest algorithms: each name is looked up with
// LookupHashAlgorithmNID (trust/crypto/hash_value.h) and its algorithm added; unknown names add
// nothing. Bytes below 33 are dropped wherever they stand; letters are lowered. Start clears
// the set. The set is borrowed.
class HashAlgorithmReceiver : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;
  static constexpr std::uint64_t nameRoom = 20;

  HashAlgorithmReceiver() = default;
  HashAlgorithmReceiver(const HashAlgorithmReceiver&) = delete;
  HashAlgorithmReceiver& operator=(const HashAlgorithmReceiver&) = delete;

  // Binds the set and returns the receiver.
  base::DataReceiver& operator()(crypto::HashAlgorithmSet& set);

  void Start() override;
  void Receive(base::ConstData d) override;
  void ReceiveEnd() override;

 private:
  void EndName();

  crypto::HashAlgorithmSet* set_ = nullptr;
  base::BufferOfSize<nameRoom> name_;
  bool overlong_ = false;  // the current name did not fit: it is an unknown algorithm
};

// Reads a Content-Type value. Every value starts from text/plain (Start resets), so a
// default type set with Reset applies only where no Content-Type field is read. Comments and
// domain literals are dropped; quoted strings read as atoms.
//
// The results stay until the next Reset or Start. Boundary, TypeParameter, Protocol and
// CharacterSet are views into the receiver, valid until then.
class ContentTypeReceiver : public StructuredFieldReceiver {
 public:
  static constexpr std::uint64_t tokenRoom = 80;
  static constexpr std::uint64_t boundaryRoom = 80;
  static constexpr std::uint64_t typeParameterRoom = 80;
  static constexpr std::uint64_t charsetRoom = 40;
  static constexpr std::uint64_t protocolRoom = 80;

  // "/" and "=".
  static const base::ByteSet& extraSpecial();

  // text/plain, every parameter empty.
  ContentTypeReceiver();
  ContentTypeReceiver(const ContentTypeReceiver&) = delete;
  ContentTypeReceiver& operator=(const ContentTypeReceiver&) = delete;

  // Type t, its major type, every parameter and the token empty.
  void Reset(MIMEType t);
  // The results of other's last value, as if that value had been read here.
  void Assign(const ContentTypeReceiver& other);

  void Start() override;
  void ReceiveSpecialCharacter(unsigned char c) override;
  base::DataReceiver& StartAtom() override;
  void ReceiveEnd() override;
  // The receiver of the value of the parameter of that (lower-case) name; parameters
  // other than boundary, type, charset, micalg and protocol are dropped.
  virtual base::DataReceiver& StartAttribute(base::ConstData name);

  MIMEType Type() const { return type_; }
  MIMEMajorType MajorType() const { return majorType_; }
  // As written (case kept).
  base::UStringRef<base::UTF8> Boundary() const { return View(boundary_); }
  base::UStringRef<base::UTF8> TypeParameter() const { return View(typeParameter_); }
  base::UStringRef<base::UTF8> Protocol() const { return View(protocol_); }
  // The charset parameter, lowered; "iso-8859-1" when there is none.
  base::UStringRef<base::UTF8> CharacterSet() const;
  const crypto::HashAlgorithmSet& Micalg() const { return micalg_; }

 private:
  static base::UStringRef<base::UTF8> View(const base::BufferMaster& b) {
    base::ConstData d = b.Used();
    return base::UStringRef<base::UTF8>(d.Start(), d.Start() + d.Length());
  }
  void ProcessBuffer();

  // The token, lowered straight into its buffer as it arrives; bytes beyond its room are
  // dropped. The filler would do the same through its filter's calls, on the content type
  // of every message.
  class LoweredToken : public base::DataReceiver {
   public:
    using base::DataReceiver::Receive;
    explicit LoweredToken(base::BufferMaster& token) : token_(&token) {}
    void Start() override;
    void Receive(base::ConstData d) override;
    void ReceiveEnd() override {}

   private:
    base::BufferMaster* token_;
  };

  MIMEMajorType majorType_ = MIMEMajorType::Text;
  MIMEType type_ = MIMEType::TextPlain;
  unsigned char lastSpecial_ = ' ';  // a space: the start of the value
  base::BufferOfSize<tokenRoom> token_;
  base::BufferOfSize<boundaryRoom> boundary_;
  base::BufferOfSize<typeParameterRoom> typeParameter_;
  base::BufferOfSize<charsetRoom> charset_;
  base::BufferOfSize<protocolRoom> protocol_;
  crypto::HashAlgorithmSet micalg_;
  base::BufferFiller filler_;
  LoweredToken loweredToken_{token_};
  HashAlgorithmReceiver micalgReceiver_;
};

// Reads Content-Type values into a ContentTypeReceiver as a StructuredFieldMaker bound to it
// does, and takes the results of the last value read over when the next value repeats it
// byte for byte: the messages of a file nearly all give the same type, and each would be
// parsed again. The bytes of a value go to the parser only once they part from the last
// value (then those held back first), so a malformed value raises at the same piece as
// without this. Values longer than memoRoom are always parsed. The receiver is borrowed; its
// results must lie wholly in what Assign copies (no derived parameter readers).
class ContentTypeFieldMaker : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;
  static constexpr std::uint64_t memoRoom = 128;

  explicit ContentTypeFieldMaker(ContentTypeReceiver& target);
  ContentTypeFieldMaker(const ContentTypeFieldMaker&) = delete;
  ContentTypeFieldMaker& operator=(const ContentTypeFieldMaker&) = delete;

  void Start() override;
  void Receive(base::ConstData d) override;
  void ReceiveEnd() override;

 private:
  // Starts the parse with the bytes held back.
  void Part();
  void Parse(base::ConstData d);

  ContentTypeReceiver* target_;
  StructuredFieldMaker parser_;
  ContentTypeReceiver last_;                // the results of lastValue_
  base::BufferOfSize<memoRoom> lastValue_;  // meaningful while known_
  base::BufferOfSize<memoRoom> value_;      // the value being parsed, while it fits
  bool known_ = false;
  bool holding_ = false;  // every byte so far repeats lastValue_; none parsed yet
  bool fits_ = false;     // value_ holds the whole value being parsed
  std::uint64_t matched_ = 0;
};

// Reads an unsigned decimal value of at most 32 bits. Blanks (space, tab) are skipped
// wherever they stand; any other non-digit, or a value beyond 4294967295, fails the value.
// At ReceiveEnd the target is written only when a digit was seen and nothing failed, so it
// keeps the caller's default otherwise. Never raises.
class IntegerMaker : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;

  IntegerMaker() = default;
  // Binds the target (borrowed); returns the maker.
  base::DataReceiver& operator()(unsigned& target);
  // Binds no target: the value is read and dropped.
  base::DataReceiver& operator()();

  void Start() override;
  void Receive(base::ConstData d) override;
  void ReceiveEnd() override;

 private:
  unsigned* target_ = nullptr;
  std::uint32_t value_ = 0;
  bool digitSeen_ = false;
  bool failed_ = false;
};

}  // namespace orv::mime
