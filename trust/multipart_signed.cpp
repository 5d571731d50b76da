/*
 * Takes a multipart/signed message apart while it streams through. Header fields come first: the
 * Content-Type value is collected and parsed, and the start of the body either throws or builds
 * the receiver chain from the result. From then on lines pass through the boundary maker to
 * MultipartMaker, which opens and closes sections, and on to the line receivers that
 * MultipartSignedMaker gets from the caller. Receivers are bound by pointer, so they have to be
 * bound before the stream starts and outlive it.
 */
#include "trust/multipart_signed.h"

#include <algorithm>
#include <cstring>

#include "base/numbers/ascii.h"
#include "crypto/hash_value.h"

// ---------------------------------------------------------------------------------------
// The Content-Type value: the type and the "boundary" and "micalg" parameters.

class MultipartSignedSplitter::ContentType : public DataReceiver {
 public:
  using DataReceiver::Receive;

  // Longer values are cut; no parameter the splitter reads needs more.
  static constexpr std::size_t kLimit = 4096;

  void Reset() {
    value_.clear();
    isSigned_ = false;
    boundary_.clear();
    micalg_.Clear();
  }
  void Start() override { Reset(); }
  // value_ never grows past kLimit, so room cannot wrap below zero. With 4000 bytes held, a piece
  // of 200 adds only its first 96, and later pieces add nothing.
  void Receive(ConstData d) override {
    std::size_t room = kLimit - value_.size();
    value_.append(reinterpret_cast<const char*>(d.Start()),
                  static_cast<std::size_t>(std::min<std::uint64_t>(d.Length(), room)));
  }
  void ReceiveEnd() override { Parse(); }

  bool IsSigned() const { return isSigned_; }
  ConstData Boundary() const { return ConstData(boundary_.data(), boundary_.size()); }
  const HashAlgorithmSet& Micalg() const { return micalg_; }

 private:
  static bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  static bool Separator(char c) { return Blank(c) || c == ';' || c == '=' || c == '"'; }

  void SkipBlanks(std::size_t& i) const {
    while (i < value_.size() && Blank(value_[i]))
      ++i;
  }
  // Leaves i on the character that stopped it; the result is empty if that is the first one. Only
  // the main type stops at a slash, in names and values a slash is ordinary text.
  std::string Token(std::size_t& i, bool stopAtSlash) const {
    std::size_t start = i;
    while (i < value_.size() && !Separator(value_[i]) && !(stopAtSlash && value_[i] == '/'))
      ++i;
    return value_.substr(start, i - start);
  }
  // Expects i on the opening quote and leaves it past the closing one. A backslash makes the next
  // character literal, so a\"b between quotes yields a"b. Without a closing quote the rest of the
  // value is taken.
  std::string Quoted(std::size_t& i) const {
    std::string text;
    for (++i; i < value_.size() && value_[i] != '"'; ++i) {
      if (value_[i] == '\\' && i + 1 < value_.size())
        ++i;
      text.push_back(value_[i]);
    }
    if (i < value_.size())
      ++i;
    return text;
  }
  static bool Same(const std::string& a, const char* b) {
    return Ascii::EqualIgnoringCase(ConstData(a.data(), a.size()), ConstData(b, std::strlen(b)));
  }

  void Parse() {
    std::size_t i = 0;
    SkipBlanks(i);
    std::string type = Token(i, true);
    std::string subtype;
    if (i < value_.size() && value_[i] == '/') {
      ++i;
      subtype = Token(i, false);
    }
    isSigned_ = Same(type, "multipart") && Same(subtype, "signed");
    while (i < value_.size()) {
      SkipBlanks(i);
      if (i >= value_.size())
        break;
      if (value_[i] != ';') {
        ++i;  // stray text between parameters
        continue;
      }
      ++i;
      SkipBlanks(i);
      std::string name = Token(i, false);
      SkipBlanks(i);
      // A name without a value is dropped. i may already stand on the next semicolon, which must
      // stay unread: in "; x; boundary=b" the loop needs it to find the boundary parameter.
      if (i >= value_.size() || value_[i] != '=')
        continue;
      ++i;
      SkipBlanks(i);
      std::string parameter = i < value_.size() && value_[i] == '"' ? Quoted(i) : Token(i, false);
      if (Same(name, "boundary"))
        boundary_ = parameter;
      else if (Same(name, "micalg"))
        ReadMicalg(parameter);
    }
  }

  void ReadMicalg(const std::string& names) {
    micalg_.Clear();
    ConstData list(names.data(), names.size());
    for (ConstData name : list.Split(ConstData(","), true, false)) {
      int nid = LookupHashAlgorithmNID(UStringRef<UTF8>(name.Start(), name.End()));
      if (nid != 0)
        micalg_.Insert(nid);
    }
  }

  std::string value_;
  bool isSigned_ = false;
  std::string boundary_;
  HashAlgorithmSet micalg_;
};

// ---------------------------------------------------------------------------------------
// The caller's receivers.

MultipartSignedReceiver::~MultipartSignedReceiver() = default;

LineReceiver& MultipartSignedReceiver::StartSignedPart(HashAlgorithmSet) {
  return LineReceiver::Ignore();
}

LineReceiver& MultipartSignedReceiver::StartSignaturePart() {
  return LineReceiver::Ignore();
}

MultipartSignedReceiver& MultipartSignedSignatureIgnorer::operator()(LineReceiver& signedPart) {
  signedPart_ = &signedPart;
  return *this;
}

LineReceiver& MultipartSignedSignatureIgnorer::StartSignedPart(HashAlgorithmSet) {
  return *signedPart_;
}

// ---------------------------------------------------------------------------------------
// Parts of a signed message.

MultipartReceiver& MultipartSignedMaker::operator()(MultipartSignedReceiver& receiver,
                                                    HashAlgorithmSet micalg) {
  receiver_ = &receiver;
  micalg_ = micalg;
  return *this;
}

void MultipartSignedMaker::Start(unsigned long long) {
  firstPart_ = true;
  receiver_->Start();
}

LineReceiver& MultipartSignedMaker::StartPart(unsigned long long) {
  return firstPart_ ? receiver_->StartSignedPart(micalg_) : receiver_->StartSignaturePart();
}

// Cleared here and not in StartPart: MultipartMaker closes a part before it opens the next, so the
// second and all later parts are requested as signature parts.
void MultipartSignedMaker::EndPart(unsigned long long) {
  firstPart_ = false;
}

void MultipartSignedMaker::ReceiveEnd(unsigned long long) {
  receiver_->ReceiveEnd();
}

// ---------------------------------------------------------------------------------------
// Parts.

LineReceiver& MultipartMaker::operator()(ConstData boundary, MultipartReceiver& receiver) {
  receiver_ = &receiver;
  return boundaries_(boundary, *this);
}

void MultipartMaker::Open(unsigned long long position, LineReceiver& section) {
  section_ = &section;
  section_->Start(position);
}

// Ends the section first, then reports the end of the part. The preamble and the epilogue are
// sections but not parts, so inPart_ is false for them and no EndPart follows.
void MultipartMaker::Close(unsigned long long position) {
  section_->ReceiveEnd(position);
  if (inPart_)
    receiver_->EndPart(position);
  inPart_ = false;
}

void MultipartMaker::Start(unsigned long long position) {
  inPart_ = false;
  receiver_->Start(position);
  Open(position, LineReceiver::Ignore());
}

void MultipartMaker::Receive(ConstData text) {
  section_->Receive(text);
}

void MultipartMaker::ReceiveLineBreak(MultipartRange lineBreak) {
  section_->ReceiveLineBreak(lineBreak);
}

// The range includes the line break before the boundary line. For a range of 5-12 the old section
// ends at 5 and the new one starts at 12. Close has to come first, because its EndPart decides
// which kind of part StartPart asks for.
void MultipartMaker::ReceiveBoundary(MultipartRange boundary) {
  Close(boundary.first);
  LineReceiver& part = receiver_->StartPart(boundary.second);
  Open(boundary.second, part);
  inPart_ = true;
}

void MultipartMaker::ReceiveFinalBoundary(MultipartRange boundary) {
  Close(boundary.first);
  Open(boundary.second, LineReceiver::Ignore());
}

void MultipartMaker::ReceiveEnd(unsigned long long position) {
  // Without a final boundary inPart_ is still true here, so the last part gets its EndPart too.
  Close(position);
  receiver_->ReceiveEnd(position);
}

// ---------------------------------------------------------------------------------------
// The splitter.

MultipartSignedSplitter::MultipartSignedSplitter() : contentType_(std::make_unique<ContentType>()) {}

MultipartSignedSplitter::~MultipartSignedSplitter() = default;

MessageReceiver& MultipartSignedSplitter::operator()(MultipartSignedReceiver& receiver) {
  receiver_ = &receiver;
  return *this;
}

void MultipartSignedSplitter::Start(std::uint64_t) {
  // A message without a Content-Type field must not inherit the values of the one before it.
  contentType_->Reset();
}

DataReceiver& MultipartSignedSplitter::StartField(std::uint64_t, ConstData name) {
  if (name == ConstData("content-type"))
    return *contentType_;
  return DataReceiver::Ignore();
}

void MultipartSignedSplitter::EndField(std::uint64_t) {}

// The caller's Start comes only later, through MultipartMaker::Start, so throwing here leaves the
// caller's receiver untouched.
LineReceiver& MultipartSignedSplitter::StartBody(std::uint64_t) {
  if (!contentType_->IsSigned())
    throw NotASignedMessage();
  MultipartReceiver& parts = signedMaker_(*receiver_, contentType_->Micalg());
  return multipartMaker_(contentType_->Boundary(), parts);
}

// The caller's ReceiveEnd is sent when the body chain ends, in MultipartMaker::ReceiveEnd.
void MultipartSignedSplitter::ReceiveEnd(std::uint64_t) {}
