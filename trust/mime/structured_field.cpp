/*
 * Cuts structured header values into lexemes and turns them into MIME types, parameters, digest
 * sets and integers, one pushed piece at a time. StructuredFieldMaker holds the lexer state
 * between pieces; for each lexeme it asks the bound receiver where the bytes go, then sends Start,
 * the pieces and ReceiveEnd there. ContentTypeReceiver gives meaning to the atoms by remembering
 * the last special character, and finds types in the constant tables, whose arrays must follow the
 * enum order. ContentTypeFieldMaker sits in front of such a pair and replays stored results when a
 * value repeats. A parser needs Start before each value, because an exception can leave it in the
 * middle of one.
 */
#include "trust/mime/structured_field.h"

#include <cstddef>
#include <cstring>

#include "foundation/base/numbers/ascii.h"
#include "foundation/base/time/token_table.h"
#include "trust/crypto/hash_value.h"

namespace orv::mime {

using namespace orv::crypto;
using namespace orv::base;

namespace {

// The terminating NUL ends the loop, so byte 0 cannot be a member. The cast keeps bytes above 127
// from turning negative where char is signed.
constexpr ByteSet SetOf(const char* members) {
  ByteSet set;
  for (const char* p = members; *p != '\0'; ++p)
    set.Add(static_cast<unsigned char>(*p));
  return set;
}

// Both ends are included. The counter is wider than a byte on purpose: with last at 255, an
// unsigned char would wrap to 0 and the loop would not end.
constexpr ByteSet Bytes(unsigned first, unsigned last) {
  ByteSet set;
  for (unsigned b = first; b <= last; ++b)
    set.Add(static_cast<unsigned char>(b));
  return set;
}

// The RFC 822 specials, and those of them that do not open a lexeme.
constexpr ByteSet rfc822Specials = SetOf("()<>@,;:\\\".[]");
constexpr ByteSet special = SetOf("),.:;<>@\\]");
constexpr ByteSet allowed = Bytes(33, 255) - rfc822Specials;
// Both characters lie in the allowed range, so without this set "text/plain" would arrive as a
// single atom and a parameter name would run into its value.
constexpr ByteSet contentTypeSpecial = SetOf("/=");
// RFC 2045 tokens hold the full stop ("vnd.ms-excel", "wordperfect5.1", name=a.txt).
constexpr ByteSet contentTypeAtom = SetOf(".");

// Bytes up to 32 must stay outside atoms: blanks then separate lexemes, and the other control
// characters reach the throw in StartLexeme.
static_assert(!allowed.Contains(' ') && !allowed.Contains('\t') && !allowed.Contains(31));
// DEL and the upper half are atom bytes, so raw 8-bit text in a header does not raise.
static_assert(allowed.Contains(127) && allowed.Contains(128) && allowed.Contains(255));

// ---- MIME type tables --------------------------------------------------------------------

using TypeRow = TokenTableAssociation<MIMEType::Value>;
using MajorRow = TokenTableAssociation<MIMEMajorType::Value>;

// Keys are lower case because the tokens looked up here have been lowered. The closing null row
// carries the result for a token that matches no key.
constexpr MajorRow majorRows[] = {
    {"application", MIMEMajorType::Application},
    {"audio", MIMEMajorType::Audio},
    {"image", MIMEMajorType::Image},
    {"message", MIMEMajorType::Message},
    {"multipart", MIMEMajorType::Multipart},
    {"text", MIMEMajorType::Text},
    {"video", MIMEMajorType::Video},
    {nullptr, MIMEMajorType::Unknown},
};
constexpr TokenTable<MIMEMajorType::Value> majorTable(majorRows);

// ORDER: MIMEMajorType::Value.
constexpr const char* majorNames[] = {"text",        "image",     "audio",   "video",
                                      "application", "multipart", "message", nullptr};
// The extra entry is the null name that stands at Unknown's own index.
static_assert(sizeof majorNames / sizeof majorNames[0] == MIMEMajorType::Unknown + 1);

// Rows are sorted by key, not by enum value; the value in each row makes the link. The names array
// below is the one that depends on enum order.
constexpr TypeRow textRows[] = {
    {"enriched", MIMEType::TextEnriched},
    {"html", MIMEType::TextHTML},
    {"plain", MIMEType::TextPlain},
    {"rfc822-headers", MIMEType::TextRFC822Headers},
    {"richtext", MIMEType::TextRichText},
    {"rtf", MIMEType::TextRTF},
    {"tab-separated-values", MIMEType::TextTabSeparatedValues},
    {nullptr, MIMEType::TextUnknown},
};
// Indexed by the low 12 bits of the type: TextHTML is 0x0003, so its name is entry 3, "HTML". The
// count assertion further down does not notice two swapped names.
constexpr const char* textNames[] = {
    "plain", "RichText", "tab-separated-values", "HTML", "enriched", "RFC822-Headers", "RTF"};

constexpr TypeRow imageRows[] = {
    {"g3fax", MIMEType::ImageG3Fax},  {"gif", MIMEType::ImageGIF},
    {"ief", MIMEType::ImageIEF},      {"jpeg", MIMEType::ImageJPEG},
    {"tiff", MIMEType::ImageTIFF},    {"x-bmp", MIMEType::ImageXBMP},
    {"x-pict", MIMEType::ImageXPICT}, {nullptr, MIMEType::ImageUnknown},
};
constexpr const char* imageNames[] = {"JPEG", "GIF", "G3Fax", "IEF", "TIFF", "x-PICT", "x-BMP"};

constexpr TypeRow audioRows[] = {
    {"basic", MIMEType::AudioBasic},  {"x-aiff", MIMEType::AudioXAIFF},
    {"x-midi", MIMEType::AudioXMIDI}, {"x-mpeg", MIMEType::AudioXMPEG},
    {"x-wav", MIMEType::AudioXWAV},   {nullptr, MIMEType::AudioUnknown},
};
constexpr const char* audioNames[] = {"basic", "x-AIFF", "x-WAV", "x-MPEG", "x-MIDI"};

// Two keys may share a value: "mpeg" and "x-mpeg" both give VideoMPEG, whose display name is
// "MPEG". The row count may therefore exceed the name count.
constexpr TypeRow videoRows[] = {
    {"mpeg", MIMEType::VideoMPEG},     {"quicktime", MIMEType::VideoQuickTime},
    {"x-mpeg", MIMEType::VideoMPEG},   {"x-msvideo", MIMEType::VideoXMSVideo},
    {nullptr, MIMEType::VideoUnknown},
};
constexpr const char* videoNames[] = {"MPEG", "QuickTime", "x-MSVideo"};

// Several x- spellings are aliases of a registered or shorter one, such as "x-zip" for "zip" and
// "x-hqx" for "mac-binhex40". Once looked up, the spelling that was sent can no longer be told
// from the type.
constexpr TypeRow applicationRows[] = {
    {"activemessage", MIMEType::ApplicationActiveMessage},
    {"andrew-inset", MIMEType::ApplicationAndrewInset},
    {"applefile", MIMEType::ApplicationAppleFile},
    {"atomicmail", MIMEType::ApplicationAtomicMail},
    {"dca-rft", MIMEType::ApplicationDCARFT},
    {"dec-dx", MIMEType::ApplicationDECDX},
    {"mac-binhex40", MIMEType::ApplicationMacBinHex40},
    {"macwriteii", MIMEType::ApplicationMacWriteII},
    {"msword", MIMEType::ApplicationMSWord},
    {"news-message-id", MIMEType::ApplicationNewsMessageID},
    {"news-transmission", MIMEType::ApplicationNewsTransmission},
    {"octet-stream", MIMEType::ApplicationOctetStream},
    {"oda", MIMEType::ApplicationODA},
    {"pdf", MIMEType::ApplicationPDF},
    {"pgp-encrypted", MIMEType::ApplicationPGPEncrypted},
    {"pgp-keys", MIMEType::ApplicationPGPKeys},
    {"pgp-signature", MIMEType::ApplicationPGPSignature},
    {"pkcs7-signature", MIMEType::ApplicationPKCS7Signature},
    {"postscript", MIMEType::ApplicationPostScript},
    {"remote-printing", MIMEType::ApplicationRemotePrinting},
    {"rtf", MIMEType::ApplicationRTF},
    {"slate", MIMEType::ApplicationSlate},
    {"vnd.ms-excel", MIMEType::ApplicationVndMSExcel},
    {"wita", MIMEType::ApplicationWITA},
    {"wordperfect5.1", MIMEType::ApplicationWordPerfect51},
    {"x-applescript", MIMEType::ApplicationXAppleScript},
    {"x-compress", MIMEType::ApplicationXCompress},
    {"x-compressed", MIMEType::ApplicationXCompress},
    {"x-excel", MIMEType::ApplicationVndMSExcel},
    {"x-gzip", MIMEType::ApplicationXGZip},
    {"x-hqx", MIMEType::ApplicationMacBinHex40},
    {"x-macbinary", MIMEType::ApplicationXMacBinary},
    {"x-pdf", MIMEType::ApplicationPDF},
    {"x-pkcs7-signature", MIMEType::ApplicationPKCS7Signature},
    {"x-pragle-module", MIMEType::ApplicationXPragleModule},
    {"x-pragle-windows-edit", MIMEType::ApplicationXPragleWindowsEdit},
    {"x-pragle-windows-findfile", MIMEType::ApplicationXPragleWindowsFindFile},
    {"x-pragle-windows-powershell", MIMEType::ApplicationXPragleWindowsPowerShell},
    {"x-pragle-windows-registry", MIMEType::ApplicationXPragleWindowsRegistry},
    {"x-pragle-windows-script", MIMEType::ApplicationXPragleWindowsScript},
    {"x-pragle-windows-shell", MIMEType::ApplicationXPragleWindowsShell},
    {"x-python", MIMEType::ApplicationXPython},
    {"x-sh", MIMEType::ApplicationXSh},
    {"x-stuffit", MIMEType::ApplicationXStuffit},
    {"x-tar", MIMEType::ApplicationXTar},
    {"x-velkor-analysis-template", MIMEType::ApplicationXVelkorAnalysisTemplate},
    {"x-velkor-devuvazi-action", MIMEType::ApplicationXVelkorDeVuvaziAction},
    {"x-velkor-devuvazi-analysis", MIMEType::ApplicationXVelkorDeVuvaziAnalysis},
    {"x-velkor-devuvazi-property", MIMEType::ApplicationXVelkorDeVuvaziProperty},
    {"x-velkor-devuvazi-property-reference", MIMEType::ApplicationXVelkorDeVuvaziPropertyReference},
    {"x-velkor-vkastinstructions", MIMEType::ApplicationXVelkorVKastInstructions},
    {"x-x509-user-cert", MIMEType::ApplicationXX509UserCert},
    {"x-zip", MIMEType::ApplicationZip},
    {"zip", MIMEType::ApplicationZip},
    {nullptr, MIMEType::ApplicationUnknown},
};
// A new subtype needs its name here at the same position as its enumerator, plus at least one row
// above. "PKCS7-Signature" is entry 24, which matches 0x4018.
constexpr const char* applicationNames[] = {
    "octet-stream",
    "PostScript",
    "ODA",
    "AtomicMail",
    "Andrew-Inset",
    "Slate",
    "WITA",
    "DEC-DX",
    "DCA-RFT",
    "ActiveMessage",
    "RTF",
    "AppleFile",
    "Mac-BinHex40",
    "News-Message-ID",
    "News-Transmission",
    "WordPerfect5.1",
    "PDF",
    "Zip",
    "MacWriteII",
    "MSWord",
    "Remote-Printing",
    "PGP-Encrypted",
    "PGP-Keys",
    "PGP-Signature",
    "PKCS7-Signature",
    "vnd.MS-Excel",
    "x-AppleScript",
    "x-GZip",
    "x-Stuffit",
    "x-MacBinary",
    "x-Compress",
    "x-Tar",
    "x-Pragle-Windows-FindFile",
    "x-Pragle-Windows-Shell",
    "x-Pragle-Windows-Edit",
    "x-Pragle-Windows-Registry",
    "x-Pragle-Windows-Script",
    "x-Velkor-Analysis-Template",
    "x-Velkor-DeVuvazi-Action",
    "x-Velkor-DeVuvazi-Analysis",
    "x-Velkor-DeVuvazi-Property",
    "x-Velkor-DeVuvazi-Property-Reference",
    "x-Sh",
    "x-Python",
    "x-Pragle-Windows-PowerShell",
    "x-Pragle-Module",
    "x-X509-User-Cert",
    "x-Velkor-VKastInstructions",
};

constexpr TypeRow multipartRows[] = {
    {"alternative", MIMEType::MultipartAlternative},
    {"appledouble", MIMEType::MultipartAppleDouble},
    {"byteranges", MIMEType::MultipartByteRanges},
    {"digest", MIMEType::MultipartDigest},
    {"encrypted", MIMEType::MultipartEncrypted},
    {"form-data", MIMEType::MultipartFormData},
    {"header-set", MIMEType::MultipartHeaderSet},
    {"mixed", MIMEType::MultipartMixed},
    {"parallel", MIMEType::MultipartParallel},
    {"related", MIMEType::MultipartRelated},
    {"report", MIMEType::MultipartReport},
    {"signed", MIMEType::MultipartSigned},
    {"voice-message", MIMEType::MultipartVoiceMessage},
    {"x-directory2", MIMEType::MultipartXDirectory},
    {nullptr, MIMEType::MultipartUnknown},
};
constexpr const char* multipartNames[] = {"mixed",         "alternative", "digest",     "parallel",
                                          "AppleDouble",   "byteRanges",  "header-set", "encrypted",
                                          "form-data",     "related",     "report",     "signed",
                                          "voice-message", "x-directory"};

constexpr TypeRow messageRows[] = {
    {"delivery-status", MIMEType::MessageDeliveryStatus},
    {"external-body", MIMEType::MessageExternalBody},
    {"http", MIMEType::MessageHTTP},
    {"news", MIMEType::MessageNews},
    {"partial", MIMEType::MessagePartial},
    {"rfc822", MIMEType::MessageRFC822},
    {nullptr, MIMEType::MessageUnknown},
};
constexpr const char* messageNames[] = {"RFC822", "partial", "external_body",
                                        "news",   "HTTP",    "delivery-status"};

// Taking the array by reference lets N be deduced; a plain pointer would not compile, so a count
// cannot silently be that of a pointer.
template <std::size_t N>
constexpr std::uint32_t CountOf(const char* const (&)[N]) {
  return N;
}

// Every name array covers its major type's subtypes up to its unknown value.
static_assert(CountOf(textNames) == (MIMEType::TextUnknown & 0xFFF));
static_assert(CountOf(imageNames) == (MIMEType::ImageUnknown & 0xFFF));
static_assert(CountOf(audioNames) == (MIMEType::AudioUnknown & 0xFFF));
static_assert(CountOf(videoNames) == (MIMEType::VideoUnknown & 0xFFF));
// The unknown value follows the last real subtype, so its low 12 bits equal the number of names:
// 0x4030 gives 0x30, or 48.
static_assert(CountOf(applicationNames) == (MIMEType::ApplicationUnknown & 0xFFF));
static_assert(CountOf(multipartNames) == (MIMEType::MultipartUnknown & 0xFFF));
static_assert(CountOf(messageNames) == (MIMEType::MessageUnknown & 0xFFF));
// These pin the numbers themselves. An enumerator inserted in the middle of a group would shift
// the later ones while the count checks could still be satisfied by adding a name.
static_assert(MIMEType::ApplicationPKCS7Signature == 0x4018);
static_assert(MIMEType::ApplicationXVelkorDeVuvaziAction == 0x4026);
static_assert(MIMEType::ApplicationUnknown == 0x4030);
static_assert(MIMEType::MultipartSigned == 0x500B && MIMEType::MultipartXDirectory == 0x500D);

// Joins the two directions for one major type: token to value through tokens, and subtype index to
// display name through names. The names are borrowed from the static arrays above, and nameCount
// bounds every index into them.
struct SubtypeTable {
  TokenTable<MIMEType::Value> tokens;
  const char* const* names;
  std::uint32_t nameCount;
};

// The name count is deduced from the array, but rows arrives as a bare pointer without its length,
// so the null row has to mark the end.
template <std::size_t N>
constexpr SubtypeTable MakeSubtypes(const TypeRow* rows, const char* const (&names)[N]) {
  return SubtypeTable{TokenTable<MIMEType::Value>(rows), names, std::uint32_t(N)};
}

// ORDER: MIMEMajorType::Value (the known ones).
constexpr SubtypeTable subtypes[] = {
    MakeSubtypes(textRows, textNames),
    MakeSubtypes(imageRows, imageNames),
    MakeSubtypes(audioRows, audioNames),
    MakeSubtypes(videoRows, videoNames),
    MakeSubtypes(applicationRows, applicationNames),
    MakeSubtypes(multipartRows, multipartNames),
    MakeSubtypes(messageRows, messageNames),
};
// Unknown has no entry, so code that indexes this array must first rule out that major type.
static_assert(sizeof subtypes / sizeof subtypes[0] == MIMEMajorType::Unknown);

// Does no range check: major must be below Unknown. The callers pass constants, which meets this.
MIMEType LookupIn(MIMEMajorType::Value major, ConstData subtype) {
  return MIMEType(subtypes[major].tokens[subtype]);
}

}  // namespace

// ---- StructuredFieldReceiver --------------------------------------------------------------

StructuredFieldReceiver::~StructuredFieldReceiver() = default;

void StructuredFieldReceiver::ReceiveSpecialCharacter(unsigned char) {}

DataReceiver& StructuredFieldReceiver::StartAtom() {
  return DataReceiver::Ignore();
}

// The call is virtual, so a receiver that overrides just StartAtom gets quoted strings too. That
// is how boundary=b1 and boundary="b1" reach the same buffer.
DataReceiver& StructuredFieldReceiver::StartQuotedString() {
  return StartAtom();
}

DataReceiver& StructuredFieldReceiver::StartDomainLiteral() {
  return DataReceiver::Ignore();
}

// A sink is still needed for unwanted text, since the maker sends Start, pieces and ReceiveEnd to
// whatever is returned without testing it.
DataReceiver& StructuredFieldReceiver::StartComment() {
  return DataReceiver::Ignore();
}

// ---- StructuredFieldMaker -----------------------------------------------------------------

const ByteSet& StructuredFieldMaker::Special() {
  return special;
}

const ByteSet& StructuredFieldMaker::Allowed() {
  return allowed;
}

// lexeme_ points at the ignoring receiver whenever no lexeme is open, so ReceiveEnd can call
// through it without a check. receiver_ stays null until Bind, and Start dereferences it.
StructuredFieldMaker::StructuredFieldMaker() : lexeme_(&DataReceiver::Ignore()) {}

StructuredFieldMaker::StructuredFieldMaker(StructuredFieldReceiver& receiver)
    : lexeme_(&DataReceiver::Ignore()) {
  Bind(receiver);
}

// Binding replaces the receiver and its character classes but does not reset the lexer; the Start
// that follows does. Rebind between values, not inside one.
DataReceiver& StructuredFieldMaker::operator()(StructuredFieldReceiver& receiver) {
  Bind(receiver);
  return *this;
}

void StructuredFieldMaker::Bind(StructuredFieldReceiver& receiver) {
  receiver_ = &receiver;
  // The receiver's sets are folded in once here, so later changes to them have no effect until the
  // next Bind. For a content type, '.' moves from specials to atoms, while '/' and '=' move the
  // other way.
  atom_ = (allowed | receiver.ExtraAtom()) - receiver.ExtraSpecial();
  // A character named in both extra sets is removed from both classes. Unless it is blank or opens
  // a lexeme, StartLexeme then refuses it.
  specials_ = (special | receiver.ExtraSpecial()) - receiver.ExtraAtom();
}

// Clears what an earlier value may have left behind, such as an open comment or a pending escape
// after an exception, before the receiver hears of the new value.
void StructuredFieldMaker::Start() {
  lexeme_ = &DataReceiver::Ignore();
  state_ = State::StartLexeme;
  escape_ = false;
  commentDepth_ = 0;
  receiver_->Start();
}

// The state lives in members, so a lexeme may continue in the next piece. Each handler either
// consumes input or changes state: InAtom may consume nothing and close the atom, after which
// StartLexeme deals with the same byte. That keeps the loop from standing still.
void StructuredFieldMaker::Receive(ConstData d) {
  ConstBuffer in(d);
  while (!in.IsEmpty()) {
    switch (state_) {
      case State::StartLexeme:
        StartLexeme(in);
        break;
      case State::InAtom:
        InAtom(in);
        break;
      case State::InQuotedString:
        InQuoted(in, '"');
        break;
      case State::InComment:
        InComment(in);
        break;
      case State::InDomainLiteral:
        InQuoted(in, ']');
        break;
    }
  }
}

// The lexeme must end before the value does, because the receiver may use its contents in
// ReceiveEnd: in "text/plain" the subtype is looked up at that point. A backslash that ends the
// value is dropped, as no byte follows for it to escape.
void StructuredFieldMaker::ReceiveEnd() {
  DataReceiver* lexeme = lexeme_;
  lexeme_ = &DataReceiver::Ignore();
  state_ = State::StartLexeme;
  lexeme->ReceiveEnd();
  receiver_->ReceiveEnd();
}

// The caller evaluates the receiver's Start... call before entering here. If that call throws, as
// ContentTypeReceiver::StartAtom can, the maker is still between lexemes.
void StructuredFieldMaker::BeginLexeme(DataReceiver& lexeme, State next) {
  lexeme_ = &lexeme;
  state_ = next;
  escape_ = false;
  lexeme.Start();
}

// The members are reset before calling out, so an exception from the lexeme's ReceiveEnd does not
// leave a closed lexeme marked as open.
void StructuredFieldMaker::EndLexeme() {
  DataReceiver* lexeme = lexeme_;
  lexeme_ = &DataReceiver::Ignore();
  state_ = State::StartLexeme;
  lexeme->ReceiveEnd();
}

void StructuredFieldMaker::StartLexeme(ConstBuffer& in) {
  const ByteSet& blank = Ascii::LinearWhiteSpace();
  while (!in.IsEmpty()) {
    const unsigned char b = in.Peek();
    if (blank.Contains(b)) {
      in.Advance(1);
    } else if (specials_.Contains(b)) {
      // Specials are tested ahead of the openers, so a receiver that lists '(' as an extra special
      // gets it reported and no comment begins.
      in.Advance(1);
      receiver_->ReceiveSpecialCharacter(b);
    } else if (b == '"') {
      in.Advance(1);
      BeginLexeme(receiver_->StartQuotedString(), State::InQuotedString);
      return;
    } else if (b == '(') {
      in.Advance(1);
      // The depth counts the parenthesis just consumed, so the comment closes on a ')' met at
      // depth 1.
      commentDepth_ = 1;
      BeginLexeme(receiver_->StartComment(), State::InComment);
      return;
    } else if (b == '[') {
      in.Advance(1);
      BeginLexeme(receiver_->StartDomainLiteral(), State::InDomainLiteral);
      return;
    } else if (atom_.Contains(b)) {
      // The byte is left unread, unlike a quote or bracket, because it is the atom's first
      // character and InAtom has to deliver it.
      BeginLexeme(receiver_->StartAtom(), State::InAtom);
      return;
    } else {
      // Reached by bytes in neither class, mainly control characters that are not blanks.
      throw InvalidMIMEData();
    }
  }
}

void StructuredFieldMaker::InAtom(ConstBuffer& in) {
  const unsigned char* p = in.Position();
  const unsigned char* end = in.End();
  while (p != end && atom_.Contains(*p))
    ++p;
  ConstData run(in.Position(), p);
  in.SetPosition(p);
  // The run is empty when a new piece begins with a byte that ends the atom, so atom receivers
  // must accept empty data.
  lexeme_->Receive(run);
  // Bytes left over mean that a non-atom byte stopped the scan, and it stays unread for
  // StartLexeme. If the piece merely ran out, the atom stays open, so "te" followed by "xt" gives
  // one atom "text".
  if (!in.IsEmpty())
    EndLexeme();
}

// Needs at least one byte of input, which Receive's loop guarantees. For a\"b" it delivers a, then
// the escaped quote alone, then b, and closes at the last quote.
void StructuredFieldMaker::InQuoted(ConstBuffer& in, unsigned char closing) {
  // The flag outlives the call, so a backslash at the end of one piece still escapes the first
  // byte of the next. That byte is taken literally, even if it is the closing one or another
  // backslash.
  if (escape_) {
    escape_ = false;
    lexeme_->Receive(ConstData(in.Position(), 1));
    in.Advance(1);
    return;
  }
  const unsigned char* p = in.Position();
  const unsigned char* end = in.End();
  while (p != end && *p != closing && *p != '\\')
    ++p;
  ConstData text(in.Position(), p);
  in.SetPosition(p);
  if (!text.IsEmpty())
    lexeme_->Receive(text);
  if (in.IsEmpty())
    return;
  // The scan stopped on a backslash or the closing byte; Get consumes it, and neither is passed
  // on.
  if (in.Get() == '\\')
    escape_ = true;
  else
    EndLexeme();
}

// Works like InQuoted but also tracks nesting. For (a(b)c) the depth goes 1, 2, 1, the last ')'
// stops the scan, and the receiver gets "a(b)c" in one run if the value was not cut.
void StructuredFieldMaker::InComment(ConstBuffer& in) {
  // An escaped parenthesis passes here without touching the depth, so it neither opens nor closes
  // a level.
  if (escape_) {
    escape_ = false;
    lexeme_->Receive(ConstData(in.Position(), 1));
    in.Advance(1);
    return;
  }
  const unsigned char* p = in.Position();
  const unsigned char* end = in.End();
  // Parentheses that only change the depth stay part of the text run.
  while (p != end && *p != '\\') {
    if (*p == '(') {
      ++commentDepth_;
    } else if (*p == ')') {
      // The outermost ')' is left for the Get below, which keeps it out of the text.
      if (commentDepth_ == 1)
        break;
      --commentDepth_;
    }
    ++p;
  }
  ConstData text(in.Position(), p);
  in.SetPosition(p);
  if (!text.IsEmpty())
    lexeme_->Receive(text);
  if (in.IsEmpty())
    return;
  if (in.Get() == '\\') {
    escape_ = true;
  } else {
    commentDepth_ = 0;
    EndLexeme();
  }
}

// ---- MIME types -----------------------------------------------------------------------------

MIMEMajorType MIMEMajorType::Lookup(ConstData token) {
  return MIMEMajorType(majorTable[token]);
}

const char* MIMEMajorType::Name() const {
  // The comparison also covers numbers above Unknown, which Major() could derive from a large type
  // value.
  return value_ < Unknown ? majorNames[value_] : nullptr;
}

// An unknown subtype and an unknown major type give different results: "image/foo" yields
// ImageUnknown, 0x1007, while "foo/html" yields Unknown, 0x7000. The switch also keeps Unknown
// away from LookupIn.
MIMEType MIMEType::Lookup(MIMEMajorType major, ConstData subtype) {
  switch (major.AsValue()) {
    case MIMEMajorType::Text:
      return TextType(subtype);
    case MIMEMajorType::Image:
      return ImageType(subtype);
    case MIMEMajorType::Audio:
      return AudioType(subtype);
    case MIMEMajorType::Video:
      return VideoType(subtype);
    case MIMEMajorType::Application:
      return ApplicationType(subtype);
    case MIMEMajorType::Multipart:
      return MultipartType(subtype);
    case MIMEMajorType::Message:
      return MessageType(subtype);
    default:
      return MIMEType(Unknown);
  }
}

MIMEType MIMEType::TextType(ConstData subtype) {
  return LookupIn(MIMEMajorType::Text, subtype);
}
MIMEType MIMEType::ImageType(ConstData subtype) {
  return LookupIn(MIMEMajorType::Image, subtype);
}
MIMEType MIMEType::AudioType(ConstData subtype) {
  return LookupIn(MIMEMajorType::Audio, subtype);
}
MIMEType MIMEType::VideoType(ConstData subtype) {
  return LookupIn(MIMEMajorType::Video, subtype);
}
MIMEType MIMEType::ApplicationType(ConstData subtype) {
  return LookupIn(MIMEMajorType::Application, subtype);
}
MIMEType MIMEType::MultipartType(ConstData subtype) {
  return LookupIn(MIMEMajorType::Multipart, subtype);
}
MIMEType MIMEType::MessageType(ConstData subtype) {
  return LookupIn(MIMEMajorType::Message, subtype);
}

// Splits the value back into its two parts: 0x500B gives major 5 and index 11, hence "signed".
const char* MIMEType::Name() const {
  const std::uint32_t major = value_ / majorFactor;
  const std::uint32_t index = value_ % majorFactor;
  // The major type is tested first because subtypes has no entry for Unknown. The second test
  // catches the unknown subtypes, whose index equals nameCount.
  if (major >= MIMEMajorType::Unknown || index >= subtypes[major].nameCount)
    return nullptr;
  return subtypes[major].names[index];
}

// ---- HashAlgorithmReceiver ------------------------------------------------------------------

DataReceiver& HashAlgorithmReceiver::operator()(HashAlgorithmSet& set) {
  set_ = &set;
  return *this;
}

void HashAlgorithmReceiver::Start() {
  name_.Clear();
  overlong_ = false;
  // The receiver may run unbound; the names are then read and dropped.
  if (set_ != nullptr)
    set_->Clear();
}

// A name may be split between pieces, as it gathers in name_ until a comma or the end. " SHA-256,
// md5" gives the names "sha-256" and "md5".
void HashAlgorithmReceiver::Receive(ConstData d) {
  for (unsigned char b : d) {
    if (b == ',') {
      EndName();
    } else if (b >= 33) {
      // The flag is needed because the first 20 bytes of a longer name could themselves be a known
      // name. A name of exactly 20 bytes is still looked up.
      if (name_.IsFull())
        overlong_ = true;
      else
        name_.Put(Ascii::lowercaseTable[b]);
    }
  }
}

// No comma follows the last name, so it is added here.
void HashAlgorithmReceiver::ReceiveEnd() {
  EndName();
}

void HashAlgorithmReceiver::EndName() {
  ConstData name = name_.Used();
  // Empty names come from doubled or trailing commas and from an empty value; they are skipped
  // without error.
  if (!overlong_ && !name.IsEmpty() && set_ != nullptr) {
    const int nid = LookupHashAlgorithmNID(UStringRef<UTF8>(name.Start(), name.End()));
    *set_ |= HashAlgorithmSet(nid);
  }
  // name is a view into this buffer, so clearing has to wait until the lookup is done.
  name_.Clear();
  overlong_ = false;
}

// ---- ContentTypeReceiver --------------------------------------------------------------------

const ByteSet& ContentTypeReceiver::extraSpecial() {
  return contentTypeSpecial;
}

ContentTypeReceiver::ContentTypeReceiver()
    : StructuredFieldReceiver(contentTypeSpecial, contentTypeAtom) {}

// The blank in lastSpecial_ stands for the start of the value and makes ProcessBuffer take the
// first token as the major type.
void ContentTypeReceiver::Reset(MIMEType t) {
  type_ = t;
  majorType_ = t.Major();
  token_.Clear();
  boundary_.Clear();
  typeParameter_.Clear();
  charset_.Clear();
  protocol_.Clear();
  lastSpecial_ = ' ';
  micalg_.Clear();
}

// filler_, loweredToken_ and micalgReceiver_ are left out because they are working parts, not
// results. loweredToken_ in particular points at this object's own token_, and copying it would
// send bytes to the other object.
void ContentTypeReceiver::Assign(const ContentTypeReceiver& other) {
  if (this == &other)
    return;
  type_ = other.type_;
  majorType_ = other.majorType_;
  lastSpecial_ = other.lastSpecial_;
  token_ = other.token_;
  boundary_ = other.boundary_;
  typeParameter_ = other.typeParameter_;
  charset_ = other.charset_;
  protocol_ = other.protocol_;
  // A set's copy assignment walks its tree even when both are empty.
  if (!micalg_.Empty() || !other.micalg_.Empty())
    micalg_ = other.micalg_;
}

void ContentTypeReceiver::Start() {
  Reset(MIMEType::TextPlain);
}

// Handles the token that has just been completed. The special character before it tells its role:
// none for the major type, '/' for the subtype.
void ContentTypeReceiver::ProcessBuffer() {
  switch (lastSpecial_) {
    case ' ':
      majorType_ = MIMEMajorType::Lookup(token_.Used());
      break;
    case '/':
      type_ = MIMEType::Lookup(majorType_, token_.Used());
      break;
    // After ';' the token is a parameter name, which StartAtom reads once the value begins. After
    // '=' the value has already gone to its own buffer.
    case ';':
    case '=':
      break;
    default:
      // A stray special is found one step late: the ',' in "text/plain," is recorded first and
      // raises at the end of the value.
      throw InvalidMIMEData();
  }
}

// The order matters: the finished token is judged by the previous special character, which the new
// one then replaces.
void ContentTypeReceiver::ReceiveSpecialCharacter(unsigned char c) {
  ProcessBuffer();
  lastSpecial_ = c;
}

DataReceiver& ContentTypeReceiver::StartAtom() {
  switch (lastSpecial_) {
    case ' ':
    case '/':
    case ';':
      return loweredToken_;
    case '=':
      // token_ still holds the parameter name here, since values are written elsewhere.
      return StartAttribute(token_.Used());
    default:
      throw InvalidMIMEData();
  }
}

// No special character follows the last token, so a value without parameters gets its subtype
// looked up here.
void ContentTypeReceiver::ReceiveEnd() {
  ProcessBuffer();
}

// Names compare exactly, which works for "Boundary" or "BOUNDARY" because LoweredToken has lowered
// them.
DataReceiver& ContentTypeReceiver::StartAttribute(ConstData name) {
  if (name == ConstData("boundary"))
    return filler_(boundary_);
  if (name == ConstData("type"))
    return filler_(typeParameter_);
  if (name == ConstData("charset"))
    return filler_(charset_, Ascii::LowerCase());
  if (name == ConstData("micalg"))
    return micalgReceiver_(micalg_);
  if (name == ConstData("protocol"))
    return filler_(protocol_);
  return DataReceiver::Ignore();
}

// Clearing per atom means that of two atoms with just a blank between them, the later one counts.
void ContentTypeReceiver::LoweredToken::Start() {
  token_->Clear();
}

void ContentTypeReceiver::LoweredToken::Receive(ConstData d) {
  ConstBuffer in(d);
  // Appends to the token, because one atom can arrive in several pieces.
  Ascii::LowerCase(in, *token_);
}

UStringRef<UTF8> ContentTypeReceiver::CharacterSet() const {
  // An empty parameter, charset="", gets the default as well.
  if (charset_.UsedLength() == 0)
    return U8("iso-8859-1");
  return View(charset_);
}

// ---- ContentTypeFieldMaker ------------------------------------------------------------------

ContentTypeFieldMaker::ContentTypeFieldMaker(ContentTypeReceiver& target)
    : target_(&target), parser_(target) {}

// While a stored value exists, neither the parser nor the target is touched, so the target shows
// its old results until the bytes differ or the value ends.
void ContentTypeFieldMaker::Start() {
  matched_ = 0;
  holding_ = known_;
  if (!holding_) {
    parser_.Start();
    value_.Clear();
    fits_ = true;
  }
}

// The earlier pieces are gone by now, but they equalled the head of lastValue_, so that head is
// parsed in their place. With "text/plain" stored, the pieces "text/" and "html" differ at the
// second one: "text/" is replayed, then Receive parses "html".
void ContentTypeFieldMaker::Part() {
  holding_ = false;
  parser_.Start();
  value_.Clear();
  fits_ = true;
  if (matched_ != 0)
    Parse(lastValue_.Used().BoundedHead(matched_));
}

void ContentTypeFieldMaker::Parse(ConstData d) {
  // Once false, fits_ stays false for this value; otherwise a later short piece could be stored
  // after a gap and the copy would not equal the value.
  if (fits_ && d.Length() <= value_.RoomLength())
    value_ << d;
  else
    fits_ = false;
  parser_.Receive(d);
}

void ContentTypeFieldMaker::Receive(ConstData d) {
  if (holding_) {
    const ConstData last = lastValue_.Used();
    // matched_ grows just by lengths that passed this test, so the subtraction cannot wrap, and
    // the test keeps memcmp inside the stored value.
    if (d.Length() <= last.Length() - matched_ &&
        std::memcmp(last.Start() + matched_, d.Start(), d.Length()) == 0) {
      matched_ += d.Length();
      return;
    }
    Part();
  }
  Parse(d);
}

void ContentTypeFieldMaker::ReceiveEnd() {
  if (holding_) {
    // A value that stops early is a different one: "text/plain" may be the head of a stored
    // "text/plain; charset=utf-8". It is then parsed from the stored bytes.
    if (matched_ == lastValue_.UsedLength()) {
      // The copy is needed even for a repeat, since the target may have been Reset after the last
      // value.
      target_->Assign(last_);
      return;
    }
    Part();
  }
  // If this raises, lastValue_ and last_ still hold the earlier value as a matching pair, so
  // known_ may stay as it was.
  parser_.ReceiveEnd();
  // Kept only once the value read whole without error.
  known_ = false;
  // The two copies below must both succeed before known_ is set again. Assign can allocate for the
  // digest set, and an exception there leaves the pair unused.
  if (fits_) {
    lastValue_ = value_;
    last_.Assign(*target_);
    known_ = true;
  }
}

// ---- IntegerMaker ---------------------------------------------------------------------------

DataReceiver& IntegerMaker::operator()(unsigned& target) {
  target_ = &target;
  return *this;
}

// Dropping the old target keeps this value from overwriting the variable bound for an earlier one.
DataReceiver& IntegerMaker::operator()() {
  target_ = nullptr;
  return *this;
}

void IntegerMaker::Start() {
  value_ = 0;
  digitSeen_ = false;
  failed_ = false;
}

void IntegerMaker::Receive(ConstData d) {
  for (unsigned char b : d) {
    if (failed_)
      return;
    if (b >= '0' && b <= '9') {
      // The 64-bit step makes the overflow visible: 429496729 followed by 5 gives 4294967295 and
      // passes, followed by 6 it exceeds the limit and fails.
      const std::uint64_t next = std::uint64_t{value_} * 10 + (b - '0');
      if (next > 0xFFFFFFFFu) {
        failed_ = true;
        return;
      }
      value_ = static_cast<std::uint32_t>(next);
      digitSeen_ = true;
    } else if (b != ' ' && b != '\t') {
      // Signs count as failures too, so "-1" and "+1" leave the target alone. The flag persists,
      // so later pieces are skipped until the next Start.
      failed_ = true;
    }
  }
}

void IntegerMaker::ReceiveEnd() {
  if (target_ != nullptr && digitSeen_ && !failed_)
    *target_ = value_;
}

}  // namespace orv::mime
