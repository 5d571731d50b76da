#include "trust/mime/transfer_decoding.h"

#include <algorithm>

#include "foundation/base/numbers/ascii.h"

namespace orv::mime {

using namespace orv::base;

namespace {

const unsigned char crlf[] = {'\r', '\n'};
const unsigned char space = ' ';
const unsigned char equalSign = '=';

bool IsHex(unsigned char b) {
  return Ascii::HexDigits().Contains(b);
}

unsigned char HexByte(unsigned char high, unsigned char low) {
  return static_cast<unsigned char>(Ascii::HexDigitValue(high) * 16 + Ascii::HexDigitValue(low));
}

void PutByte(DataReceiver& out, unsigned char b) {
  out.Receive(ConstData(&b, 1));
}
void PutByte(LineReceiver& out, unsigned char b) {
  out.Receive(ConstData(&b, 1));
}

// The "=XX" decoding that quoted-printable lines and Q-encoded words share, over one piece:
// a code cut by the end of an earlier piece is held in partial (1 or 2 bytes) and finished
// with the first bytes of this one; a code cut by the end of this one is held in turn. Plain
// runs go to out in one Receive, each decoded byte in one of its own. With underscores, "_"
// is a space (Q encoding).
template <class Out>
void DecodeCodes(ConstData text, Out& out, unsigned char (&partial)[2], std::uint8_t& partialLength,
                 bool underscores) {
  const unsigned char* p = text.Start();
  const unsigned char* const end = text.End();
  if (p == end)
    return;
  // Finish a held code as if the piece had arrived together with it.
  if (partialLength == 2) {
    partialLength = 0;
    if (IsHex(*p)) {
      PutByte(out, HexByte(partial[1], *p));
      ++p;
    } else {
      out.Receive(ConstData(partial, 2));
    }
  } else if (partialLength == 1) {
    if (!IsHex(*p)) {
      partialLength = 0;
      out.Receive(ConstData(&equalSign, 1));
    } else if (end - p == 1) {
      partial[1] = *p;
      partialLength = 2;
      return;
    } else {
      partialLength = 0;
      if (IsHex(p[1])) {
        PutByte(out, HexByte(p[0], p[1]));
        p += 2;
      } else {
        out.Receive(ConstData(&equalSign, 1));
      }
    }
  }
  // Hold back a code cut by the end of the piece.
  const unsigned char* stop = end;
  if (stop - p >= 1 && stop[-1] == '=') {
    stop -= 1;
  } else if (stop - p >= 2 && stop[-2] == '=' && IsHex(stop[-1])) {
    stop -= 2;
  }
  partialLength = static_cast<std::uint8_t>(end - stop);
  std::copy(stop, end, partial);
  // Decode the rest.
  const unsigned char* run = p;
  while (p < stop) {
    if (*p == '=' && stop - p >= 3 && IsHex(p[1]) && IsHex(p[2])) {
      if (run != p)
        out.Receive(ConstData(run, p));
      PutByte(out, HexByte(p[1], p[2]));
      p += 3;
      run = p;
    } else if (underscores && *p == '_') {
      if (run != p)
        out.Receive(ConstData(run, p));
      out.Receive(ConstData(&space, 1));
      ++p;
      run = p;
    } else {
      ++p;
    }
  }
  if (run != stop)
    out.Receive(ConstData(run, stop));
}

bool IsBlank(unsigned char b) {
  return b == ' ' || b == '\t';
}

}  // namespace

MulticharsetTextReceiver::~MulticharsetTextReceiver() = default;

// ---- Base64 -----------------------------------------------------------------------------------

LineReceiver& Base64DecodingDataMaker::operator()(DataReceiver& out) {
  out_ = &out;
  return *this;
}

void Base64DecodingDataMaker::Start(std::uint64_t) {
  decoder_ = Base64Decoder();
  out_->Start();
}

void Base64DecodingDataMaker::Receive(ConstData text) {
  ConstBuffer in(text);
  while (!in.IsEmpty()) {
    BufferOfSize<80> work;
    decoder_(in, work);
    if (work.UsedLength() != 0)
      out_->Receive(work.Used());
  }
}

void Base64DecodingDataMaker::ReceiveEnd(std::uint64_t) {
  out_->ReceiveEnd();
}

// ---- Quoted-printable -------------------------------------------------------------------------

LineReceiver& QuotedPrintableLineMaker::operator()(LineReceiver& out) {
  out_ = &out;
  return *this;
}

void QuotedPrintableLineMaker::Start(std::uint64_t position) {
  partialLength_ = 0;
  blanks_.Clear();
  out_->Start(position);
}

void QuotedPrintableLineMaker::PassPartialLiterally() {
  if (partialLength_ != 0) {
    const std::uint8_t n = partialLength_;
    partialLength_ = 0;
    out_->Receive(ConstData(partial_, n));
  }
}

void QuotedPrintableLineMaker::Decode(ConstData text) {
  DecodeCodes(text, *out_, partial_, partialLength_, false);
}

void QuotedPrintableLineMaker::Receive(ConstData text) {
  const unsigned char* const begin = text.Start();
  const unsigned char* const end = text.End();
  const unsigned char* textEnd = end;
  while (textEnd > begin && IsBlank(textEnd[-1]))
    --textEnd;
  if (textEnd != begin) {
    // The blanks held so far were not trailing after all.
    if (blanks_.UsedLength() != 0) {
      PassPartialLiterally();
      out_->Receive(blanks_.Used());
      blanks_.Clear();
    }
    Decode(ConstData(begin, textEnd));
  }
  // Keep the trailing blanks, at most blankRoom of them: older ones beyond that are data.
  ConstData blanks(textEnd, end);
  const std::uint64_t total = blanks_.UsedLength() + blanks.Length();
  if (total > blankRoom) {
    PassPartialLiterally();
    const std::uint64_t spill = total - blankRoom;
    const std::uint64_t fromHeld = std::min<std::uint64_t>(spill, blanks_.UsedLength());
    if (fromHeld != 0) {
      out_->Receive(blanks_.Used().BoundedHead(fromHeld));
      blanks_.ShiftOut(fromHeld);
    }
    const std::uint64_t fromPiece = spill - fromHeld;
    if (fromPiece != 0) {
      out_->Receive(blanks.BoundedHead(fromPiece));
      blanks = ConstData(blanks.Start() + fromPiece, blanks.End());
    }
  }
  blanks_ << blanks;
}

void QuotedPrintableLineMaker::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  blanks_.Clear();
  if (partialLength_ == 1) {
    // A soft line break: the next line continues this one.
    partialLength_ = 0;
    return;
  }
  PassPartialLiterally();
  out_->ReceiveLineBreak(lineBreak);
}

void QuotedPrintableLineMaker::ReceiveEnd(std::uint64_t position) {
  blanks_.Clear();
  if (partialLength_ == 1)
    partialLength_ = 0;  // a soft line break ends the body
  PassPartialLiterally();
  out_->ReceiveEnd(position);
}

// ---- Q encoding -------------------------------------------------------------------------------

DataReceiver& QDecodingDataMaker::operator()(DataReceiver& out) {
  out_ = &out;
  return *this;
}

void QDecodingDataMaker::Start() {
  partialLength_ = 0;
  out_->Start();
}

void QDecodingDataMaker::Receive(ConstData d) {
  DecodeCodes(d, *out_, partial_, partialLength_, true);
}

void QDecodingDataMaker::ReceiveEnd() {
  if (partialLength_ != 0) {
    const std::uint8_t n = partialLength_;
    partialLength_ = 0;
    out_->Receive(ConstData(partial_, n));
  }
  out_->ReceiveEnd();
}

// ---- Encoded words ----------------------------------------------------------------------------

TextHeaderDecoder::TextHeaderDecoder() {
  base64Lines_(base64_);
}

DataReceiver& TextHeaderDecoder::operator()(MulticharsetTextReceiver& out) {
  out_ = &out;
  return *this;
}

void TextHeaderDecoder::Start() {
  current_ = nullptr;
  state_ = State::PassingPlainText;
  held_ = 0;
  from_ = nullptr;
  token_.Clear();
  out_->Start();
}

DataReceiver& TextHeaderDecoder::Current() {
  if (current_ == nullptr) {
    current_ = &out_->UseDefaultCharacterSet();
    current_->Start();
  }
  return *current_;
}

void TextHeaderDecoder::EndCurrent() {
  if (current_ != nullptr) {
    DataReceiver* c = current_;
    current_ = nullptr;
    c->ReceiveEnd();
  }
}

void TextHeaderDecoder::Flush(const unsigned char* p) {
  const std::uint64_t kept = token_.UsedLength();
  const std::uint64_t scanned = kept + static_cast<std::uint64_t>(p - from_);
  const std::uint64_t pass = scanned - std::min<std::uint64_t>(held_, scanned);
  if (pass == 0)
    return;
  DataReceiver& target = Current();
  if (pass <= kept) {
    target.Receive(token_.Used().BoundedHead(pass));
    token_.ShiftOut(pass);
    return;
  }
  if (kept != 0)
    target.Receive(token_.Used());
  token_.Clear();
  const unsigned char* const upTo = from_ + (pass - kept);
  target.Receive(ConstData(from_, upTo));
  from_ = upTo;
}

ConstData TextHeaderDecoder::GatherHeld(const unsigned char* p) {
  Flush(p);
  token_ << ConstData(from_, p);
  from_ = p;
  return token_.Used();
}

void TextHeaderDecoder::DropHeld(const unsigned char* p) {
  token_.Clear();
  from_ = p;
  held_ = 0;
}

void TextHeaderDecoder::BeginEncodedWord(const unsigned char* p) {
  // The held bytes are the whole introducer: "=?", the charset, "?", the encoding, "?".
  const ConstData introducer = GatherHeld(p);
  EndCurrent();
  const std::uint64_t n = introducer.Length();
  if (n < 5 || introducer[n - 3] != '?')
    throw UnknownTransferEncodingTag();
  const unsigned char encoding = introducer[n - 2];
  const ConstData charset(introducer.Start() + 2, introducer.Start() + (n - 3));
  if (encoding == 'B' || encoding == 'b') {
    base64_(out_->UseCharacterSet(charset));
    current_ = &base64Lines_;
  } else if (encoding == 'Q' || encoding == 'q') {
    current_ = &q_(out_->UseCharacterSet(charset));
  } else {
    throw UnknownTransferEncodingTag();
  }
  DropHeld(p);
  current_->Start();
}

void TextHeaderDecoder::EndEncodedWord(const unsigned char* p) {
  Flush(p);  // the encoded text before "?="
  EndCurrent();
  DropHeld(p);
}

void TextHeaderDecoder::Receive(ConstData d) {
  const unsigned char* p = d.Start();
  const unsigned char* const end = d.End();
  from_ = p;
  for (; p < end; ++p) {
    const unsigned char b = *p;
    switch (state_) {
      case State::PassingPlainText:
        if (b == '=') {
          held_ = 1;
          state_ = State::SawLeadingEqualSign;
        }
        break;
      case State::SawLeadingEqualSign:
        if (b == '?') {
          held_ = 2;
          state_ = State::RecordingCharacterSet;
        } else if (b != '=') {
          held_ = 0;
          state_ = State::PassingPlainText;
        }
        break;
      case State::RecordingCharacterSet:
        ++held_;
        if (b == '?') {
          state_ = State::RecordingEncoding;
        } else if (held_ + 3 > tokenRoom) {
          held_ = 0;
          state_ = State::PassingPlainText;
        }
        break;
      case State::RecordingEncoding:
        ++held_;
        if (b == '?') {
          BeginEncodedWord(p + 1);
          state_ = State::PassingEncodedText;
        } else if (held_ >= tokenRoom) {
          held_ = 0;
          state_ = State::PassingPlainText;
        }
        break;
      case State::PassingEncodedText:
        if (b == '?') {
          held_ = 1;
          state_ = State::SawTrailingQuestionMark;
        }
        break;
      case State::SawTrailingQuestionMark:
        if (b == '=') {
          held_ = 2;
          EndEncodedWord(p + 1);
          state_ = State::EatingWhiteSpace;
        } else if (b != '?') {
          held_ = 0;
          state_ = State::PassingEncodedText;
        }
        break;
      case State::EatingWhiteSpace:
        if (IsBlank(b)) {
          // Beyond 84 held blanks the oldest become plain text.
          if (held_ < tokenRoom - 1)
            ++held_;
        } else if (b == '=') {
          ++held_;
          state_ = State::EatingWhiteSpaceSawEqual;
        } else {
          held_ = 0;
          state_ = State::PassingPlainText;
        }
        break;
      case State::EatingWhiteSpaceSawEqual:
        if (b == '?') {
          // Another encoded word: the blanks between the two are dropped.
          Flush(p);
          DropHeld(p);
          token_.Put('=');
          held_ = 2;
          state_ = State::RecordingCharacterSet;
        } else if (b == '=') {
          held_ = 1;
          state_ = State::SawLeadingEqualSign;
        } else {
          held_ = 0;
          state_ = State::PassingPlainText;
        }
        break;
    }
  }
  Flush(end);
  token_ << ConstData(from_, end);
  from_ = end;
}

void TextHeaderDecoder::ReceiveEnd() {
  held_ = 0;
  from_ = nullptr;
  Flush(nullptr);
  EndCurrent();
  state_ = State::PassingPlainText;
  token_.Clear();
  out_->ReceiveEnd();
}

// ---- Choosing the decoding --------------------------------------------------------------------

LineReceiver& TransferDecodingDataMaker::operator()(ConstData encoding, DataReceiver& out) {
  const ConstData name = TrimAsciiWhitespace(encoding);
  if (Ascii::EqualIgnoringCase(name, ConstData("base64")))
    return base64_(out);
  LineReceiver& lines = flattener_(ConstData(crlf, sizeof crlf), out);
  if (Ascii::EqualIgnoringCase(name, ConstData("quoted-printable")))
    return QuotedPrintableLineMaker::operator()(lines);
  return lines;
}

}  // namespace orv::mime
