/*
 * Percent-encodes and percent-decodes bytes, both as resumable filters and as whole-value
 * functions. URLEncoder and URLDecoder move bytes from an input buffer to an output buffer and
 * keep a half-done escape in their own fields, so a caller can stop when either buffer runs out
 * and go on with the next one. After the last input, Flush writes what is still owed. The
 * whole-value functions size their result first, through PercentEncodedLength or the input's
 * length, and then run a filter once. The variants for named encodings add a Transcoder step
 * before or after the percent step.
 */
#include "foundation/files/percent_coding.h"

#include <algorithm>
#include <cstring>

#include "foundation/base/numbers/ascii.h"
#include "foundation/charsets/encoding_validation.h"

namespace orv::files {

using namespace orv::base;
using namespace orv::charsets;

namespace {

// Evaluated at compile time for the profiles below. The alphanumerics flag spares each profile
// from spelling out 62 characters.
constexpr ByteSet MakeSet(const char* chars, bool alphanumerics) {
  ByteSet set;
  if (alphanumerics) {
    for (unsigned char c = 'A'; c <= 'Z'; ++c) {
      set.Add(c);
      // Setting bit 0x20 turns an ASCII capital into its small letter: 'A' is 0x41, and 0x41 |
      // 0x20 is 0x61, 'a'.
      set.Add(static_cast<unsigned char>(c | 0x20));
    }
    for (unsigned char c = '0'; c <= '9'; ++c)
      set.Add(c);
  }
  // The list ends at its terminating zero, so byte 0 can't be put in a set this way.
  for (const char* p = chars; *p != 0; ++p)
    set.Add(static_cast<unsigned char>(*p));
  return set;
}

// Keeps the bytes from space (0x20) to "~" (0x7E) as they are. "%" is taken out so that a literal
// percent sign is itself escaped, as %25, and decoding gives back the original text.
constexpr ByteSet MakePlainTextNoPercent() {
  ByteSet set;
  for (unsigned c = 0x20; c <= 0x7E; ++c)
    set.Add(static_cast<unsigned char>(c));
  set.Remove('%');
  return set;
}

inline bool IsHex(unsigned char b) {
  return Ascii::HexDigits().Contains(b);
}

// Both arguments must have passed IsHex. For "41" the value is 4 * 16 + 1 = 65, the letter "A".
inline unsigned char HexByte(unsigned char high, unsigned char low) {
  return static_cast<unsigned char>(Ascii::HexDigitValue(high) * 16 + Ascii::HexDigitValue(low));
}

// Runs one decoder step over the whole of text into out (which has room for all of it).
unsigned char* DecodeWithoutFlush(ConstData text, unsigned char* out) {
  // Decoding never gives more bytes than it takes, so room for the text's length is enough and one
  // step consumes it all. An escape cut off by the end of the text stays in the decoder and is
  // dropped with it: "ab%4" gives "ab".
  URLDecoder decoder;
  ConstBuffer in(text);
  Buffer room(out, out + text.Length());
  decoder(in, room);
  return room.Position();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Profiles: constant-initialised, so every thread sees them complete.

const ByteSet& URLEncoder::Unreserved() {
  // "%" is not in this set, so encoding with it escapes existing escapes again: "%20" becomes
  // "%2520". The sets below that list "%" leave existing escapes alone.
  static constexpr ByteSet set = MakeSet("-._~", true);
  return set;
}
const ByteSet& URLEncoder::SubDelims() {
  static constexpr ByteSet set = MakeSet("!$&'()*+,;=", false);
  return set;
}
const ByteSet& URLEncoder::GenDelims() {
  static constexpr ByteSet set = MakeSet("#/:?@[]", false);
  return set;
}
const ByteSet& URLEncoder::Reserved() {
  static constexpr ByteSet set = MakeSet("#/:?@[]!$&'()*+,;=", false);
  return set;
}
const ByteSet& URLEncoder::PChar() {
  // Holds "%", so text that is already partly escaped keeps its escapes: "a%20b c" becomes
  // "a%20b%20c".
  static constexpr ByteSet set = MakeSet("-._~!$&'()*+,;=%:@", true);
  return set;
}
const ByteSet& URLEncoder::Query() {
  static constexpr ByteSet set = MakeSet("-._~!$&'()*+,;=%:@/?", true);
  return set;
}
const ByteSet& URLEncoder::Fragment() {
  return Query();
}
const ByteSet& URLEncoder::SegmentNc() {
  // PChar without ":", so a colon in the text is escaped.
  static constexpr ByteSet set = MakeSet("-._~!$&'()*+,;=%@", true);
  return set;
}
const ByteSet& URLEncoder::Regname() {
  static constexpr ByteSet set = MakeSet("-._~!$&'()*+,;=%", true);
  return set;
}
const ByteSet& URLEncoder::UserInfo() {
  // Regname plus ":". "@" stays out, so one inside the value is escaped.
  static constexpr ByteSet set = MakeSet("-._~!$&'()*+,;=%:", true);
  return set;
}
const ByteSet& URLEncoder::PlainTextNoPercent() {
  static constexpr ByteSet set = MakePlainTextNoPercent();
  return set;
}

// ---------------------------------------------------------------------------------------
// Encoder

void URLEncoder::operator()(ConstBuffer& in, Buffer& out) {
  const ByteSet& set = *set_;
  for (;;) {
    // Digits owed from the previous escape go out before any new input is read. owed_ counts the
    // hex digits of held_ still to be written, 2 or 1, and the high digit goes first.
    if (owed_ == 2) {
      if (out.IsFull())
        return;
      out.Put(Ascii::HexDigit(held_ >> 4));
      owed_ = 1;
    }
    if (owed_ == 1) {
      if (out.IsFull())
        return;
      out.Put(Ascii::HexDigit(held_ & 15));
      owed_ = 0;
    }
    const unsigned char* p = in.Position();
    const unsigned char* end = in.End();
    unsigned char* o = out.Position();
    unsigned char* oend = out.End();
    while (p < end && o < oend) {
      // The byte leaves the input as soon as its "%" is written. With one byte of room, a space
      // gives "%" and leaves an empty input with owed_ at 2, so an empty input alone does not mean
      // that the output is complete.
      unsigned char b = *p++;
      if (set.Contains(b)) {
        *o++ = b;
      } else {
        *o++ = '%';
        held_ = b;
        owed_ = 2;
        break;
      }
    }
    in.SetPosition(p);
    out.SetPosition(o);
    // Nothing owed means that the copy loop stopped because the input ended or the output filled
    // up. Otherwise the next round writes the digits.
    if (owed_ == 0)
      return;
  }
}

// Writes as many owed digits as fit and remembers the rest, so with too little room it can be
// called again. The second test is separate from the first so that one call can write both digits.
void URLEncoder::Flush(Buffer& out) {
  if (owed_ == 2 && !out.IsFull()) {
    out.Put(Ascii::HexDigit(held_ >> 4));
    owed_ = 1;
  }
  if (owed_ == 1 && !out.IsFull()) {
    out.Put(Ascii::HexDigit(held_ & 15));
    owed_ = 0;
  }
}

std::uint64_t URLEncoder::EncodedLength(const UStringRef<UTF8>& text, const ByteSet& unchanged) {
  return PercentEncodedLength(text.begin(), text.begin() + text.SizeInUnits(), unchanged);
}

bool URLEncoder::IsEncoded(const UStringRef<UTF8>& text, const ByteSet& unchanged) {
  const unsigned char* p = text.begin();
  for (size_t i = 0, n = text.SizeInUnits(); i < n; ++i) {
    // "%" passes whatever follows it and whether or not the set holds it. Empty text counts as
    // encoded.
    if (p[i] != '%' && !unchanged.Contains(p[i]))
      return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Decoder. Every write checks for room first, so that a caller giving one byte of room at a
// time gets the same output as one giving room for everything.

namespace {

// The filter's output: the sink writes into the caller's buffer.
class BufferSink : public URLDecoder::Sink {
 public:
  explicit BufferSink(Buffer& out) : out_(out) {}
  // Run and Byte do not check for room themselves: Decode and FlushTo ask Room first and pass no
  // more than it allows.
  std::uint64_t Room() const override { return out_.RoomLength(); }
  void Run(ConstData literal) override {
    // An empty run may have a null start, which memcpy must not be given even for a length of
    // zero.
    if (!literal.IsEmpty()) {
      std::memcpy(out_.Position(), literal.Start(), literal.Length());
      out_.Advance(literal.Length());
    }
  }
  void Byte(unsigned char b) override { out_.Put(b); }

 private:
  Buffer& out_;
};

}  // namespace

void URLDecoder::operator()(ConstBuffer& in, Buffer& out) {
  BufferSink sink(out);
  Decode(in, sink);
}

void URLDecoder::Flush(Buffer& out) {
  BufferSink sink(out);
  FlushTo(sink);
}

void URLDecoder::Decode(ConstBuffer& in, Sink& out) {
  // Each round handles one state, and the loop ends only by a return, when the current state lacks
  // input or room. state_ and held_ then carry the open escape to the next call.
  for (;;) {
    switch (state_) {
      case plain: {
        // Take plain bytes only as far as the output has room for them.
        const unsigned char* p = in.Position();
        const std::uint64_t n = std::min<std::uint64_t>(in.RestLength(), out.Room());
        const unsigned char* end = p + n;
        // With no input or no room n is 0, memchr is skipped, and the test below returns without
        // consuming anything.
        const void* found = n == 0 ? nullptr : std::memchr(p, '%', n);
        const unsigned char* runEnd =
            found != nullptr ? static_cast<const unsigned char*>(found) : end;
        if (runEnd > p)
          out.Run(ConstData(p, runEnd));
        if (runEnd == end) {
          in.SetPosition(end);
          return;
        }
        // The "%" is consumed but not yet written. The percent state now stands for it, and has to
        // write it if no escape follows.
        in.SetPosition(runEnd + 1);
        state_ = percent;
        break;
      }
      case percent:
        if (in.IsEmpty())
          return;
        // Peek leaves the byte in the input. It is taken only when it is a hex digit, and held_
        // then keeps it until the second digit is known.
        held_ = in.Peek();
        if (IsHex(held_)) {
          in.Get();
          state_ = digit;
        } else {
          // The byte stays in the input: a second "%" starts a new escape.
          if (out.Room() == 0)
            return;
          out.Byte('%');
          state_ = plain;
        }
        break;
      case digit: {
        // Room is needed before looking at the second digit, because either branch writes one
        // byte.
        if (in.IsEmpty() || out.Room() == 0)
          return;
        unsigned char low = in.Peek();
        if (IsHex(low)) {
          in.Get();
          out.Byte(HexByte(held_, low));
          state_ = plain;
        } else {
          // Not an escape after all, so "%" and the held digit are both due as literals. Only one
          // byte of room is certain here, so the digit waits in its own state. "%4z" gives "%",
          // then "4", and "z" is read afresh as plain input.
          out.Byte('%');
          state_ = owesDigit;
        }
        break;
      }
      case owesDigit:
        // Needs no input, so the digit goes out even when the input is already empty.
        if (out.Room() == 0)
          return;
        out.Byte(held_);
        state_ = plain;
        break;
    }
  }
}

// Writes an unfinished escape as it stood in the input: "%" alone, or "%" and its one digit. If
// room runs out between the two, the state is kept and a later call writes the digit.
void URLDecoder::FlushTo(Sink& out) {
  while (state_ != plain && out.Room() != 0) {
    switch (state_) {
      case percent:
        out.Byte('%');
        state_ = plain;
        break;
      case digit:
        out.Byte('%');
        state_ = owesDigit;
        break;
      case owesDigit:
        out.Byte(held_);
        state_ = plain;
        break;
      case plain:
        break;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Lengths

std::uint64_t PercentEncodedLength(const unsigned char* begin, const unsigned char* end,
                                   const ByteSet& unchanged) {
  // Also covers two null pointers and a reversed range.
  if (!(end > begin))
    return 0;
  std::uint64_t length = std::uint64_t(end - begin);
  for (const unsigned char* p = begin; p < end; ++p) {
    // An escape takes three bytes in place of one: "a b" with the space escaped is 3 + 2 = 5
    // bytes.
    if (!unchanged.Contains(*p))
      length += 2;
  }
  return length;
}

// Counts what the decoder gives including its Flush. For "%41b" that is 2; a malformed "%zz"
// counts as 3, since its bytes stay literal.
std::uint64_t PercentDecodedLength(const unsigned char* begin, const unsigned char* end) {
  std::uint64_t length = 0;
  const unsigned char* p = begin;
  while (end > p && end - p >= 3) {
    if (p[0] == '%' && IsHex(p[1]) && IsHex(p[2]))
      p += 3;
    else
      p += 1;
    ++length;
  }
  // Fewer than three bytes can't hold a whole escape, so each counts as itself: in "a%4" the "a"
  // gives 1 and the rest 2, in all 3.
  if (end > p)
    length += std::uint64_t(end - p);
  return length;
}

// ---------------------------------------------------------------------------------------
// Whole values

namespace {

template <class E>
AutoUString<E> EncodeToString(ConstData bytes, const ByteSet& unchanged, const E& encoding) {
  // The exact length lets the encoder finish in one call with no digits owed, so no Flush is
  // needed. The encoding only labels the result, and the bytes may come from text in another
  // encoding.
  std::uint64_t n = PercentEncodedLength(bytes.begin(), bytes.end(), unchanged);
  UStringBody<E> body(encoding, size_t(n), n);
  URLEncoder encoder(unchanged);
  encoder(bytes, Data(body.Get(), body.Get() + n));
  return AutoUString<E>(std::move(body));
}

template <class E>
AutoUString<E> DecodeToString(ConstData bytes, const E& encoding) {
  std::uint64_t n = bytes.Length();
  UStringBody<E> body(encoding, size_t(n), n);
  // The body was made for the undecoded length, the upper bound, and is cut here to what was
  // written.
  body.SetEnd(DecodeWithoutFlush(bytes, body.Get()));
  return AutoUString<E>(std::move(body));
}

ConstData BytesOf(const UStringRef<UTF8>& text) {
  return ConstData(text.begin(), text.begin() + text.SizeInUnits());
}

ConstData BytesOf(const UStringRef<IANANamedTextEncoding>& text) {
  return ConstData(text.begin(), text.begin() + text.SizeInUnits());
}

}  // namespace

std::string PercentEncode(ConstData bytes, const ByteSet& unchanged) {
  if (bytes.IsEmpty())
    return std::string();
  std::string out(PercentEncodedLength(bytes.begin(), bytes.end(), unchanged), '\0');
  URLEncoder encoder(unchanged);
  encoder(bytes, Data(out.data(), out.size()));
  return out;
}

std::string PercentDecode(ConstData bytes) {
  if (bytes.IsEmpty())
    return std::string();
  std::string out(bytes.Length(), '\0');
  unsigned char* start = reinterpret_cast<unsigned char*>(out.data());
  // The subtraction is evaluated before resize changes the string, so start is still valid when it
  // is used.
  out.resize(size_t(DecodeWithoutFlush(bytes, start) - start));
  return out;
}

AutoUString<UTF8> PercentEncodeUTF8(const UStringRef<UTF8>& text, const ByteSet& unchanged) {
  if (text.SizeInUnits() == 0)
    return AutoUString<UTF8>();
  return EncodeToString(BytesOf(text), unchanged, UTF8());
}

// The result may hold bytes that are not valid UTF-8: "%FF" decodes to the single byte FF.
AutoUString<UTF8> PercentDecodeUTF8(const UStringRef<UTF8>& text) {
  if (text.SizeInUnits() == 0)
    return AutoUString<UTF8>();
  return DecodeToString(BytesOf(text), UTF8());
}

AutoUString<IANANamedTextEncoding> PercentEncodeNamed(const UStringRef<IANANamedTextEncoding>& text,
                                                      const ByteSet& unchanged) {
  if (text.SizeInUnits() == 0)
    return AutoUString<IANANamedTextEncoding>();
  return EncodeToString(BytesOf(text), unchanged, text.Encoding());
}

AutoUString<IANANamedTextEncoding> PercentDecodeNamed(
    const UStringRef<IANANamedTextEncoding>& text) {
  if (text.SizeInUnits() == 0)
    return AutoUString<IANANamedTextEncoding>();
  return DecodeToString(BytesOf(text), text.Encoding());
}

AutoUString<UTF8> PercentEncodeToUTF8WithEncoding(const UStringRef<UTF8>& text,
                                                  const IANANamedTextEncoding& encoding,
                                                  const ByteSet& unchanged,
                                                  CharacterSet::InvalidCharacterAction action) {
  if (text.SizeInUnits() == 0)
    return AutoUString<UTF8>();
  // Transcoding comes first so that the escapes stand for bytes of the named encoding: "é" in
  // ISO-8859-1 is escaped as the one byte E9, not as its two UTF-8 bytes. The result is labelled
  // UTF-8, so the unchanged set should hold ASCII bytes only.
  AutoUString<IANANamedTextEncoding> named =
      Transcoder<IANANamedTextEncoding, UTF8>(encoding)(text, action);
  return EncodeToString(BytesOf(named.Ref()), unchanged, UTF8());
}

AutoUString<UTF8> PercentDecodeToUTF8WithEncoding(const UStringRef<UTF8>& text,
                                                  const IANANamedTextEncoding& encoding,
                                                  CharacterSet::InvalidCharacterAction action) {
  if (text.SizeInUnits() == 0)
    return AutoUString<UTF8>();
  // The reverse order: the unescaped bytes are first labelled with the named encoding, and only
  // then converted to UTF-8.
  AutoUString<IANANamedTextEncoding> decoded = DecodeToString(BytesOf(text), encoding);
  return Transcoder<UTF8, IANANamedTextEncoding>()(decoded.Ref(), action);
}

AutoUString<IANANamedTextEncoding> PercentEncodedUTF8ToEncoding(
    const UStringRef<UTF8>& text, const IANANamedTextEncoding& encoding,
    CharacterSet::InvalidCharacterAction action) {
  // Literal stretches and runs of escapes alternate. Literals are transcoded directly; a run is
  // unescaped, transcoded and escaped again. Empty text skips the loop and gives an empty result
  // in the encoding.
  AutoUString<IANANamedTextEncoding> result(encoding);
  const unsigned char* p = text.begin();
  const unsigned char* const end = p + text.SizeInUnits();
  Transcoder<IANANamedTextEncoding, UTF8> toNamed(encoding);
  while (p < end) {
    const unsigned char* percent = p;
    while (percent < end && *percent != '%')
      ++percent;
    if (percent > p)
      result += toNamed(UStringRef<UTF8>(p, percent), action).Ref();
    if (percent == end)
      break;
    // The escape run: steps of three bytes for as long as each step starts with "%".
    const unsigned char* runEnd = percent;
    // Adjacent escapes are taken together because one character may span several: the escapes of
    // C3 and A9 are a single "é", which becomes one escape for E9 in ISO-8859-1. With three bytes
    // or fewer left the run goes to the end, so the pointer never passes it.
    while (runEnd < end && *runEnd == '%')
      runEnd = end - runEnd > 3 ? runEnd + 3 : end;
    // Moved on before the continue below, or a run that decodes to nothing, such as a final "%4",
    // would loop forever.
    p = runEnd;
    AutoUString<UTF8> decoded = PercentDecodeUTF8(UStringRef<UTF8>(percent, runEnd));
    if (decoded.SizeInUnits() == 0)
      continue;
    // Invalid or unmappable characters inside escapes are substituted whatever the caller's
    // action, which governs the literal stretches only.
    AutoUString<IANANamedTextEncoding> named =
        toNamed(decoded.Ref(), CharacterSet::SubstituteInvalidCharacters);
    std::string escaped;
    escaped.reserve(named.SizeInUnits() * 3);
    // Each byte of the run is escaped again, even one that could stand literally, so "%41" stays
    // "%41".
    for (unsigned char b : BytesOf(named.Ref())) {
      escaped += '%';
      escaped += char(Ascii::HexDigit(b >> 4));
      escaped += char(Ascii::HexDigit(b & 15));
    }
    const unsigned char* e = reinterpret_cast<const unsigned char*>(escaped.data());
    // The escapes are appended as ASCII bytes without transcoding, which relies on the target
    // encoding using the ASCII values for "%" and the hex digits.
    result += UStringRef<IANANamedTextEncoding>(e, e + escaped.size(), encoding);
  }
  return result;
}

}  // namespace orv::files
