// Structured header values as they arrive from outside (Content-Type fields, digest name
// lists, decimal fields): the tokenizer's lexemes, the content type with its parameters, the
// digest set and the number must be the same whether the value arrives whole, in pieces
// chosen from the input, or one byte at a time, and the only failure is InvalidMIMEData. The
// content type read by a reader that keeps the last value's results is the same as read
// alone, whatever value came before.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "trust/mime/structured_field.h"

using namespace orv::crypto;
using namespace orv::mime;
using namespace orv::base;

namespace {

class Lexemes : public StructuredFieldReceiver {
 public:
  std::string text;
  Lexemes() : atom_(text, 'A'), quoted_(text, 'Q'), comment_(text, 'C'), literal_(text, 'D') {}
  void Start() override { text += "<"; }
  void ReceiveSpecialCharacter(unsigned char c) override { (text += 'S') += char(c); }
  DataReceiver& StartAtom() override { return atom_; }
  DataReceiver& StartQuotedString() override { return quoted_; }
  DataReceiver& StartDomainLiteral() override { return literal_; }
  DataReceiver& StartComment() override { return comment_; }
  void ReceiveEnd() override { text += ">"; }

 private:
  class Lexeme : public DataReceiver {
   public:
    using DataReceiver::Receive;
    Lexeme(std::string& text, char kind) : text_(text), kind_(kind) {}
    void Start() override { (text_ += kind_) += '['; }
    void Receive(ConstData d) override {
      text_.append(reinterpret_cast<const char*>(d.Start()), d.Length());
    }
    void ReceiveEnd() override { text_ += ']'; }

   private:
    std::string& text_;
    char kind_;
  };
  Lexeme atom_, quoted_, comment_, literal_;
};

template <class F>
std::string Outcome(F&& f) {
  try {
    return f();
  } catch (const InvalidMIMEData& e) {
    return fuzz::Kind(e);
  }
}

void Push(DataReceiver& r, const std::uint8_t* data, std::size_t size,
          const std::vector<std::size_t>& cuts) {
  r.Start();
  fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* from, const std::uint8_t* to) {
    r.Receive(ConstData(from, to));
  });
  r.ReceiveEnd();
}

std::string Text(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

// The value through maker, which reads into ct: what ct holds then ("!" first when the value
// raised).
std::string ContentTypeOf(ContentTypeReceiver& ct, DataReceiver& maker, const std::uint8_t* data,
                          std::size_t size, const std::vector<std::size_t>& cuts) {
  std::string partial;
  try {
    Push(maker, data, size, cuts);
  } catch (const InvalidMIMEData&) {
    partial = "!";
  }
  fuzz::Check(ct.Boundary().SizeInUnits() <= ContentTypeReceiver::boundaryRoom, "boundary room");
  fuzz::Check(ct.CharacterSet().SizeInUnits() <= ContentTypeReceiver::charsetRoom ||
                  ct.CharacterSet().SizeInUnits() == 10,
              "charset room");
  std::string r = partial + std::to_string(unsigned(ct.Type())) + " " +
                  std::to_string(unsigned(ct.MajorType())) + " " + Text(ct.Boundary()) + " " +
                  Text(ct.TypeParameter()) + " " + Text(ct.CharacterSet()) + " " +
                  Text(ct.Protocol());
  for (int nid : ct.Micalg())
    r += " " + std::to_string(nid);
  const char* name = ct.Type().Name();
  fuzz::Check(name == nullptr || ct.Type().Major() != MIMEMajorType::Unknown, "name of unknown");
  return r;
}

// The value through a ContentTypeFieldMaker that read previous first: the same as alone.
void CheckAfter(const std::uint8_t* previous, std::size_t previousSize, const std::uint8_t* data,
                std::size_t size, const std::vector<std::size_t>& cuts) {
  ContentTypeReceiver alone;
  StructuredFieldMaker plain(alone);
  const std::string expected = ContentTypeOf(alone, plain, data, size, cuts);
  ContentTypeReceiver ct;
  ContentTypeFieldMaker maker(ct);
  try {
    Push(maker, previous, previousSize, {});
  } catch (const InvalidMIMEData&) {
  }
  ct.Reset(MIMEType::MessageRFC822);  // as a message's start sets its default
  fuzz::CheckEqual(ContentTypeOf(ct, maker, data, size, cuts), expected,
                   "content type after another");
}

std::string Read(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& cuts) {
  std::string out = Outcome([&] {
    Lexemes lexemes;
    StructuredFieldMaker maker(lexemes);
    Push(maker, data, size, cuts);
    return lexemes.text;
  });
  out += "|" + Outcome([&] {
           ContentTypeReceiver ct;
           StructuredFieldMaker maker(ct);
           return ContentTypeOf(ct, maker, data, size, cuts);
         });
  HashAlgorithmSet set;
  HashAlgorithmReceiver names;
  Push(names(set), data, size, cuts);
  out += "|";
  for (int nid : set)
    out += std::to_string(nid) + ",";
  unsigned number = 12345;
  IntegerMaker integer;
  Push(integer(number), data, size, cuts);
  out += "|" + std::to_string(number);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string whole = Read(data, size, {});
  fuzz::CheckEqual(Read(data, size, fuzz::CutsFor(data, size)), whole, "read in pieces");
  fuzz::CheckEqual(Read(data, size, fuzz::EveryByte(size)), whole, "read byte by byte");
  // The memo of the last content type: after the same value, after its first half (a value
  // the input extends), after the input with its last byte changed (one it parts from late).
  const std::vector<std::size_t> cuts = fuzz::CutsFor(data, size);
  CheckAfter(data, size, data, size, cuts);
  CheckAfter(data, size / 2, data, size, cuts);
  std::vector<std::uint8_t> other(data, data + size);
  if (!other.empty())
    other.back() = static_cast<std::uint8_t>(other.back() ^ 1);
  CheckAfter(other.data(), other.size(), data, size, cuts);
  CheckAfter(data, size, data, size / 2, {});
  return 0;
}
