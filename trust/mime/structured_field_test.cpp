/*
 * Feeds field values to the MIME field parsers as bytes and compares what comes out with tables of
 * expected text. A maker takes the bytes and cuts them into lexemes for a receiver; helpers here
 * flatten that receiver's state, or the exception that stopped it, into one string a table row can
 * state. The table tests push a value through once per entry of allCuts, so a result that depends
 * on where the pieces break shows up as a mismatch. Other tests drive the makers by hand to pin
 * down when a fault is raised and what survives it, or compare the result with Python's email
 * package. The later ones cover type lookup, digest names, integers and hex digits.
 */
#include "trust/mime/structured_field.h"

#include <gtest/gtest.h>
#include <openssl/obj_mac.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base/bytes/encoders.h"
#include "foundation/base/bytes/hex_encoder.h"
#include "foundation/base/bytes/stream.h"
#include "testing/foundation/test_support.h"

namespace orv::mime {

using namespace orv::crypto;
using namespace orv::base;

namespace {

std::string Str(const UStringRef<UTF8>& t) {
  return StringOf(t);
}

// The number passed after the cut depends on the value's length alone, so a failing row repeats
// identically on the next run. The five bytes of "image" give 5 * 7919 + 1 = 39596, and an empty
// value gives 1, not 0.
void Push(DataReceiver& r, const std::string& value, Cut cut) {
  PushCut(r, ConstData(value.data(), value.size()), cut,
          static_cast<unsigned>(value.size()) * 7919u + 1, 4);
}

// Runs f and gives its text, or "!" and the class of the exception that ended it.
std::string Outcome(const std::function<std::string()>& f) {
  try {
    // Text f has gathered before a throw is lost, so a faulting row can expect only "!" and the
    // exception's what(). Exceptions not derived from DebuggableException pass through to the test
    // framework.
    return f();
  } catch (const DebuggableException& e) {
    return std::string("!") + e.what();
  }
}

// ---- The tokenizer ------------------------------------------------------------------------

// Writes every lexeme: A[atom] Q[quoted] C[comment] D[domain literal] and specials as
// themselves, with the value's frame as < and >.
class LexemeLog : public StructuredFieldReceiver {
 public:
  // The four lexeme writers take a reference to log, which is declared before them and therefore
  // already constructed here.
  explicit LexemeLog(const ByteSet& extraSpecial = ByteSet::None())
      : StructuredFieldReceiver(extraSpecial),
        atom_(log, 'A'),
        quoted_(log, 'Q'),
        comment_(log, 'C'),
        literal_(log, 'D') {}

  std::string log;

  void Start() override { log += "<"; }
  void ReceiveSpecialCharacter(unsigned char c) override { log += static_cast<char>(c); }
  DataReceiver& StartAtom() override { return atom_; }
  DataReceiver& StartQuotedString() override { return quoted_; }
  DataReceiver& StartDomainLiteral() override { return literal_; }
  DataReceiver& StartComment() override { return comment_; }
  void ReceiveEnd() override { log += ">"; }

 private:
  // The brackets come from Start and ReceiveEnd, not from Receive, so a lexeme delivered in
  // several pieces still logs as one A[abc]. A maker that restarted the lexeme at a piece border
  // would log A[a]A[bc] and fail the row.
  class Lexeme : public DataReceiver {
   public:
    using DataReceiver::Receive;
    Lexeme(std::string& log, char kind) : log_(log), kind_(kind) {}
    void Start() override { (log_ += kind_) += '['; }
    void Receive(ConstData d) override { log_ += MakeString(d); }
    void ReceiveEnd() override { log_ += ']'; }

   private:
    std::string& log_;
    char kind_;
  };

  Lexeme atom_, quoted_, comment_, literal_;
};

// A fresh log and maker serve each call, so no row can lean on the one before. The log is read
// after Push returns, when the end of the value has added its ">".
std::string Lexemes(const std::string& value, Cut cut, const ByteSet& extra = ByteSet::None()) {
  LexemeLog log(extra);
  StructuredFieldMaker maker(log);
  return Outcome([&] {
    Push(maker, value, cut);
    return log.log;
  });
}

struct LexemeCase {
  const char* id;
  // A std::string and not a char pointer, because a value may hold a NUL byte; the nul-refused row
  // passes its length for the same reason.
  std::string value;
  std::string lexemes;
};

// The outer delimiters and the escaping backslashes are dropped, while inner comment parentheses
// stay. In "(a (b) \\) c)x" the depth goes 1, 2, back to 1 after "b"; the escaped parenthesis
// leaves it at 1, and the last one closes the comment, so x is an atom. CR and LF are kept inside
// quotes but refused outside them, and an unclosed quote or comment ends with the value without an
// error.
const LexemeCase lexemeCases[] = {
    {"atoms", "a  b\tc", "<A[a]A[b]A[c]>"},
    {"specials", " ,.:;<>@\\])", "<,.:;<>@\\])>"},
    {"atom-special-atom", "x@y.z", "<A[x]@A[y].A[z]>"},
    {"quoted", "\"a b\\\"c\\\\\"d", "<Q[a b\"c\\]A[d]>"},
    {"quoted-keeps-controls", "\"a\r\nb\"", "<Q[a\r\nb]>"},
    {"comment-nesting", "(a (b) \\) c)x", "<C[a (b) ) c]A[x]>"},
    {"comment-escaped-paren-keeps-depth", "(a \\( b)x", "<C[a ( b]A[x]>"},
    {"domain-literal", "[1.2\\]3]z", "<D[1.2]3]A[z]>"},
    {"unclosed-quote-ends-with-value", "\"abc", "<Q[abc]>"},
    {"unclosed-comment-ends-with-value", "(a(b)", "<C[a(b)]>"},
    {"high-and-delete-bytes-are-atoms", "\x7F\x80\xFF", "<A[\x7F\x80\xFF]>"},
    {"empty", "", "<>"},
    {"carriage-return-refused", "a\rb", "!InvalidMIMEData"},
    {"line-feed-refused", "a \n", "!InvalidMIMEData"},
    {"nul-refused", std::string("a\0b", 3), "!InvalidMIMEData"},
};

TEST(StructuredFieldMaker, CutsValuesIntoLexemesHoweverTheBytesArrive) {
  for (const LexemeCase& c : lexemeCases) {
    for (Cut cut : allCuts)
      EXPECT_EQ(Lexemes(c.value, cut), c.lexemes) << c.id << " cut " << int(cut);
  }
}

TEST(StructuredFieldMaker, ExtraSpecialsLeaveAtoms) {
  // The words hold 32 bits each, lowest bytes first. "/" is 47, so it falls in the second word at
  // bit 47 - 32 = 15, which is 0x00008000.
  static constexpr ByteSet slash(0, 0x00008000, 0, 0, 0, 0, 0, 0);  // "/"
  for (Cut cut : allCuts)
    EXPECT_EQ(Lexemes("text/plain", cut, slash), "<A[text]/A[plain]>");
  // With no extra set the same value stays one atom: "/" is special only to receivers that ask for
  // it.
  EXPECT_EQ(Lexemes("text/plain", Cut::whole), "<A[text/plain]>");
}

TEST(StructuredFieldMaker, CharacterClassesFollowRfc822) {
  for (unsigned b = 0; b < 256; ++b) {
    // The expected set is computed here independently of the class: everything above the space
    // except these specials. Delete and the bytes from 128 up therefore count as atom bytes.
    const bool rfc822Special = ConstData("()<>@,;:\\\".[]").Contains(static_cast<unsigned char>(b));
    EXPECT_EQ(StructuredFieldMaker::Allowed().Contains(b), b > 32 && !rfc822Special) << b;
  }
  // "(", the double quote and "[" open a lexeme of their own and never reach
  // ReceiveSpecialCharacter, so they must stay out of this set. The closers ")" and "]" are in it,
  // since a stray one is reported as a plain special.
  EXPECT_TRUE(StructuredFieldMaker::Special().ContainsAll(ConstData("),.:;<>@\\]")));
  EXPECT_FALSE(StructuredFieldMaker::Special().ContainsAny(ConstData("(\"[")));
}

// ---- Content types ------------------------------------------------------------------------

std::string Micalg(const HashAlgorithmSet& set) {
  // The ids come out in the set's own order, which the rows expect to be ascending: "SHA-256, sha1
  // ,rsa-md5" reads as 4,64,672. The order in which the names arrived is not visible.
  std::string out;
  for (int nid : set)
    out += (out.empty() ? "" : ",") + std::to_string(nid);
  return out;
}

// type in hex, major, then boundary|type|charset|protocol|micalg.
std::string Results(const ContentTypeReceiver& ct) {
  // std::hex stays in force for the whole stream, so both type and major print in hex. Micalg
  // builds its own string with std::to_string, so the digest ids stay decimal, as in "500b 5
  // ----B1||iso-8859-1|application/pkcs7-signature|672".
  std::ostringstream out;
  out << std::hex << unsigned(ct.Type()) << " " << unsigned(ct.MajorType()) << " "
      << Str(ct.Boundary()) << "|" << Str(ct.TypeParameter()) << "|" << Str(ct.CharacterSet())
      << "|" << Str(ct.Protocol()) << "|" << Micalg(ct.Micalg());
  return out.str();
}

// Receiver and maker are new for each call, which makes these results the "read alone" baseline
// that the shared-maker test repeats.
std::string ContentType(const std::string& value, Cut cut) {
  ContentTypeReceiver ct;
  StructuredFieldMaker maker(ct);
  return Outcome([&] {
    Push(maker, value, cut);
    return Results(ct);
  });
}

struct ContentTypeCase {
  const char* id;
  std::string value;
  std::string result;
};

// The digits above the low three of a type are its major, so 500b goes with major 5. The two can
// differ when no subtype is read: "image" gives type 0 with major 1, and an empty value gives type
// 0 with major 7. Charsets are lowered, while boundaries and the type parameter keep their case.
// Overlong values are cut without an error, a boundary at 80 bytes and a charset at 40; an unknown
// or overlong digest name is skipped and its neighbours still count.
const ContentTypeCase contentTypeCases[] = {
    {"html-charset", "Text/HTML; Charset=UTF-8", "3 0 ||utf-8||"},
    {"default-charset", "text/plain", "0 0 ||iso-8859-1||"},
    {"comment-ignored", "text/plain (a comment) ; charset=us-ascii", "0 0 ||us-ascii||"},
    {"signed",
     "Multipart/Signed; protocol=\"application/pkcs7-signature\"; micalg=SHA-256; "
     "boundary=\"----B1\"",
     "500b 5 ----B1||iso-8859-1|application/pkcs7-signature|672"},
    {"quoted-boundary-escapes", "multipart/mixed; boundary=\"a  b\\\"c\"",
     "5000 5 a  b\"c||iso-8859-1||"},
    {"major-only", "image", "0 1 ||iso-8859-1||"},
    {"empty", "", "0 7 ||iso-8859-1||"},
    {"action", "application/x-velkor-devuvazi-action", "4026 4 ||iso-8859-1||"},
    {"unknown-application", "application/x-unheard", "4030 4 ||iso-8859-1||"},
    {"unknown-major", "foo/bar", "7000 7 ||iso-8859-1||"},
    {"two-types", "text/plain, text/html", "!InvalidMIMEData"},
    {"micalg-list", "multipart/signed; micalg=\" SHA-256, sha1 ,rsa-md5\"",
     "500b 5 ||iso-8859-1||4,64,672"},
    {"micalg-unknown", "multipart/signed; micalg=whirlpool", "500b 5 ||iso-8859-1||"},
    {"micalg-overlong-name-is-unknown",
     "multipart/signed; micalg=\"sha-256,sha-1-with-a-name-far-too-long-for-its-buffer\"",
     "500b 5 ||iso-8859-1||672"},
    {"full-stop-in-subtype", "application/vnd.ms-excel", "4019 4 ||iso-8859-1||"},
    {"full-stop-in-subtype-2", "Application/WordPerfect5.1; charset=x", "400f 4 ||x||"},
    {"full-stop-in-value", "text/plain; name=report.txt; charset=utf-8", "0 0 ||utf-8||"},
    // Unquoted, the "/" is a special: what follows it is read as a new subtype.
    {"unquoted-slash-in-value", "multipart/related; type=application/x",
     "500e 5 |application|iso-8859-1||"},
    {"quoted-specials-in-value", "multipart/related; type=\"Application/X=Y\"",
     "5009 5 |Application/X=Y|iso-8859-1||"},
    {"last-parameter-wins", "text/plain; charset=a; charset=\"B\"", "0 0 ||b||"},
    {"unknown-parameters-dropped", "text/plain; format=flowed; delsp=yes", "0 0 ||iso-8859-1||"},
    {"domain-literal-dropped", "text/plain [x]; charset=c", "0 0 ||c||"},
    {"angle-bracket", "text/plain <x>", "!InvalidMIMEData"},
    {"long-boundary-cut", "multipart/mixed; boundary=" + std::string(100, 'b'),
     "5000 5 " + std::string(80, 'b') + "||iso-8859-1||"},
    {"long-charset-cut", "text/plain; charset=" + std::string(50, 'C'),
     "0 0 ||" + std::string(40, 'c') + "||"},
    {"digest", "multipart/digest; boundary=d", "5002 5 d||iso-8859-1||"},
    // Types and parameter names are lowered as they arrive, the token cut at its room.
    {"parameter-name-case", "Multipart/Mixed; BOUNDARY=Q; ChArSeT=X", "5000 5 Q||x||"},
    {"long-subtype-cut", "TEXT/Plain" + std::string(100, 'X'), "7 0 ||iso-8859-1||"},
    {"long-parameter-name-cut", "text/plain; charset" + std::string(90, 'X') + "=u",
     "0 0 ||iso-8859-1||"},
    {"rfc822", "message/rfc822", "6000 6 ||iso-8859-1||"},
    {"directory", "multipart/x-directory2; boundary=z", "500d 5 z||iso-8859-1||"},
};

TEST(ContentTypeReceiver, ReadsTypesAndParametersHoweverTheBytesArrive) {
  for (const ContentTypeCase& c : contentTypeCases) {
    for (Cut cut : allCuts)
      EXPECT_EQ(ContentType(c.value, cut), c.result) << c.id << " cut " << int(cut);
  }
}

// One maker over every case, each twice in a row and with the cuts changing, the default type
// changing between values as a message's start changes it: each value reads as it reads alone.
TEST(ContentTypeFieldMaker, EveryValueReadsAsAloneAfterWhateverCameBefore) {
  // Both objects outlive all the rows, including those that throw partway, so the next Start has
  // to recover from a value that never reached its end.
  ContentTypeReceiver ct;
  ContentTypeFieldMaker maker(ct);
  unsigned round = 0;
  // The second pass puts the first row directly after the last one, a neighbour it does not have
  // in the first pass.
  for (int pass = 0; pass < 2; ++pass) {
    for (const ContentTypeCase& c : contentTypeCases) {
      for (Cut cut : allCuts) {
        // Neither default is text/plain, so a default leaking into a value shows at once: "image"
        // must still print type 0, not 6000 or 5002.
        ct.Reset(round++ % 2 == 0 ? MIMEType::MessageRFC822 : MIMEType::MultipartDigest);
        const std::string got = Outcome([&] {
          Push(maker, c.value, cut);
          return Results(ct);
        });
        EXPECT_EQ(got, c.result) << c.id << " cut " << int(cut) << " pass " << pass;
      }
    }
  }
}

// A value that begins as the last one did and then goes wrong raises in the piece that goes
// wrong, as the parser alone does, not at the value's end.
TEST(ContentTypeFieldMaker, RaisesInThePieceThatGoesWrong) {
  ContentTypeReceiver ct;
  ContentTypeFieldMaker maker(ct);
  // This complete value becomes the "last one" that the next value starts out repeating.
  StartReceiveAndEnd(maker, ConstData("text/plain"));
  maker.Start();
  // The pieces are handed over by hand because the test must know which Receive call throws.
  // Together the first two equal the whole previous value; the third is where it first differs.
  maker.Receive(ConstData("text/pl"));
  maker.Receive(ConstData("ain"));
  EXPECT_THROW(maker.Receive(ConstData(" <x>")), InvalidMIMEData);
  // A value that parts from the last one before going wrong.
  StartReceiveAndEnd(maker, ConstData("text/plain"));
  maker.Start();
  // This parts from "text/plain" at its sixth byte, "h" against "p", and is still a good value up
  // to here. Only the comma in the next piece makes it wrong.
  maker.Receive(ConstData("text/html"));
  EXPECT_THROW(maker.Receive(ConstData(", x")), InvalidMIMEData);
  // The comma also ends the subtype, so text/html has been stored by the time the exception leaves
  // Receive.
  EXPECT_EQ(ct.Type(), MIMEType::TextHTML);
}

TEST(ContentTypeReceiver, EveryValueStartsFromTextPlainWhateverTheDefault) {
  ContentTypeReceiver ct;
  // Reset sets type and major together, as the two checks below confirm; this is the state a
  // receiver reports before it has read a value.
  ct.Reset(MIMEType::MessageRFC822);
  EXPECT_EQ(ct.Type(), MIMEType::MessageRFC822);
  EXPECT_EQ(ct.MajorType(), MIMEMajorType::Message);
  StructuredFieldMaker maker(ct);
  // With no subtype in the value only the major is taken from it. The type falls back to
  // text/plain and not to the message/rfc822 set above, so Type and MajorType disagree afterwards.
  StartReceiveAndEnd(maker, ConstData("image"));
  EXPECT_EQ(ct.Type(), MIMEType::TextPlain);
  EXPECT_EQ(ct.MajorType(), MIMEMajorType::Image);
}

TEST(ContentTypeReceiver, KeepsWhatWasReadBeforeAFault) {
  ContentTypeReceiver ct;
  StructuredFieldMaker maker(ct);
  // The boundary is complete once the comma arrives, and the comma is what throws. The fault does
  // not roll back the type or the parameters already stored.
  EXPECT_THROW(StartReceiveAndEnd(maker, ConstData("multipart/mixed; boundary=x, y")),
               InvalidMIMEData);
  EXPECT_EQ(ct.Type(), MIMEType::MultipartMixed);
  EXPECT_EQ(Str(ct.Boundary()), "x");
}

// Python's email package reads the same Content-Type values; for values it reads without a
// defect, the type and the parameters must agree.
TEST(ContentTypeReceiver, AgreesWithPythonEmail) {
  ORV_REQUIRE_TOOL("python3");
  // A value added here has to be free of defects in Python's reading, or the check on the defect
  // count ends the test at that value.
  const std::vector<std::string> values = {
      "Text/HTML; Charset=UTF-8",
      "text/plain (a comment) ; charset=us-ascii",
      "Multipart/Signed; protocol=\"application/pkcs7-signature\"; micalg=\"SHA-256, sha1\"; "
      "boundary=\"----=_Part_0_1.2\"",
      "multipart/mixed; boundary=\"a b\\\"c\"",
      "multipart/mixed;boundary=simple",
      "application/x-velkor-devuvazi-action",
      "application/vnd.ms-excel; name=report.txt",
      "multipart/related; type=\"Application/x-Pragle-Site-Masthead\"; boundary=\"X\"",
      "text/plain; charset=\"ISO-8859-1\"; format=flowed",
      "image/x-bmp",
      "multipart/digest; boundary=\"d\" (trailing comment)",
      "message/rfc822",
      "video/x-mpeg",
      "application/pdf; protocol=x",
      "text/plain;\tcharset=utf-8",
  };
  TempFolder dir;
  // Each value travels as one line of hex, so quotes, tabs and other bytes cannot disturb the
  // line-based exchange with the script.
  std::string input;
  for (const std::string& v : values)
    input += HexEncode(ConstData(v.data(), v.size())) + "\n";
  WriteFile(dir.File("values"), input);
  // The script answers one line per value with eight hex fields split by tabs: major, subtype,
  // boundary, type, charset, protocol, micalg and the number of defects. A missing parameter
  // becomes an empty field, except that charset gets the parser's own default and is lowered to
  // match the receiver.
  WriteFile(dir.File("peer.py"), R"(
import sys
from email import message_from_bytes
from email.policy import default
for line in open(sys.argv[1]):
    v = bytes.fromhex(line.strip())
    h = message_from_bytes(b'Content-Type: ' + v + b'\r\n\r\n', policy=default)['content-type']
    p = h.params
    fields = [h.maintype, h.subtype, p.get('boundary', ''), p.get('type', ''),
              p.get('charset', 'iso-8859-1').lower(), p.get('protocol', ''),
              p.get('micalg', ''), str(len(h.defects))]
    print('\t'.join(f.encode('latin-1').hex() for f in fields))
)");
  std::istringstream answers(CheckedOutput("python3 " + ShellQuote(dir.File("peer.py")) + " " +
                                           ShellQuote(dir.File("values"))));
  // Answers are matched to values by position alone, so the script must print them in input order,
  // one line for each.
  for (const std::string& v : values) {
    std::string line;
    ASSERT_TRUE(std::getline(answers, line)) << v;
    std::vector<std::string> f;
    std::istringstream fields(line);
    // Two tabs in a row yield an empty piece, which stands for a missing parameter. A trailing
    // empty piece would be lost, but the last field is a count and so never empty.
    for (std::string hex; std::getline(fields, hex, '\t');)
      f.push_back(HexDecode(ConstData(hex.data(), hex.size())));
    // This has to stop the test, not just report, because the lines below index f up to 7.
    ASSERT_EQ(f.size(), 8u) << v;
    ASSERT_EQ(f[7], "0") << "python reads a defect in " << v;

    ContentTypeReceiver ct;
    StructuredFieldMaker maker(ct);
    StartReceiveAndEnd(maker, ConstData(v.data(), v.size()));
    // Lookup does not fold case, so this relies on Python giving major and subtype in lower case.
    // Going through Lookup also lets a type without its own value compare equal as its major's
    // unknown type.
    const MIMEType expected =
        MIMEType::Lookup(MIMEMajorType::Lookup(ConstData(f[0].data(), f[0].size())),
                         ConstData(f[1].data(), f[1].size()));
    EXPECT_EQ(ct.Type(), expected) << v;
    EXPECT_EQ(Str(ct.Boundary()), f[2]) << v;
    EXPECT_EQ(Str(ct.TypeParameter()), f[3]) << v;
    EXPECT_EQ(Str(ct.CharacterSet()), f[4]) << v;
    EXPECT_EQ(Str(ct.Protocol()), f[5]) << v;
    // Python returns micalg as raw text, so it goes through the digest list reader and the two
    // sides compare as sets. Spacing, letter case and order in the text then make no difference.
    HashAlgorithmSet micalg;
    HashAlgorithmReceiver names;
    StartReceiveAndEnd(names(micalg), ConstData(f[6].data(), f[6].size()));
    EXPECT_EQ(ct.Micalg(), micalg) << v;
  }
}

// ---- MIME types ---------------------------------------------------------------------------

TEST(MIMEType, EveryTokenLooksUpToItsValueAndName) {
  struct Row {
    const char* major;
    const char* subtype;
    unsigned value;
    const char* name;
  };
  // Several tokens can be aliases, so the name that comes back need not be the token that went in:
  // "x-excel" gives 0x4019, named "vnd.MS-Excel". The major's name, by contrast, must equal the
  // token used to look it up.
  const Row rows[] = {
      {"text", "plain", 0x0000, "plain"},
      {"text", "rtf", 0x0006, "RTF"},
      {"image", "x-bmp", 0x1006, "x-BMP"},
      {"audio", "x-midi", 0x2004, "x-MIDI"},
      {"video", "x-mpeg", 0x3000, "MPEG"},
      {"video", "x-msvideo", 0x3002, "x-MSVideo"},
      {"application", "octet-stream", 0x4000, "octet-stream"},
      {"application", "x-hqx", 0x400C, "Mac-BinHex40"},
      {"application", "x-pkcs7-signature", 0x4018, "PKCS7-Signature"},
      {"application", "x-excel", 0x4019, "vnd.MS-Excel"},
      {"application", "x-compressed", 0x401E, "x-Compress"},
      {"application", "x-velkor-devuvazi-property-reference", 0x4029,
       "x-Velkor-DeVuvazi-Property-Reference"},
      {"application", "x-velkor-vkastinstructions", 0x402F, "x-Velkor-VKastInstructions"},
      {"multipart", "mixed", 0x5000, "mixed"},
      {"multipart", "related", 0x5009, "related"},
      {"multipart", "x-directory2", 0x500D, "x-directory"},
      {"message", "external-body", 0x6002, "external_body"},
      {"message", "delivery-status", 0x6005, "delivery-status"},
  };
  for (const Row& r : rows) {
    // The major has to be looked up first, since a subtype token is resolved within its major.
    const MIMEMajorType major = MIMEMajorType::Lookup(ConstData(r.major, std::strlen(r.major)));
    const MIMEType t = MIMEType::Lookup(major, ConstData(r.subtype, std::strlen(r.subtype)));
    EXPECT_EQ(unsigned(t), r.value) << r.subtype;
    EXPECT_STREQ(t.Name(), r.name) << r.subtype;
    EXPECT_STREQ(t.Major().Name(), r.major) << r.subtype;
  }
}

TEST(MIMEType, UnknownValuesHaveNoName) {
  // Lookup expects lower-case tokens; "PLAIN" is merely an unknown text subtype. Under an unknown
  // major even a familiar subtype such as "plain" yields Unknown.
  EXPECT_EQ(MIMEType::Lookup(MIMEMajorType::Text, ConstData("PLAIN")), MIMEType::TextUnknown);
  EXPECT_EQ(MIMEType::Lookup(MIMEMajorType::Unknown, ConstData("plain")), MIMEType::Unknown);
  // Name returns a null pointer for these values, so code that prints a name has to test for it
  // first.
  for (MIMEType t : {MIMEType::TextUnknown, MIMEType::ImageUnknown, MIMEType::AudioUnknown,
                     MIMEType::VideoUnknown, MIMEType::ApplicationUnknown,
                     MIMEType::MultipartUnknown, MIMEType::MessageUnknown, MIMEType::Unknown})
    EXPECT_EQ(t.Name(), nullptr) << unsigned(t);
  EXPECT_EQ(MIMEMajorType::Lookup(ConstData("Text")), MIMEMajorType::Unknown);
  EXPECT_EQ(MIMEMajorType(MIMEMajorType::Unknown).Name(), nullptr);
  EXPECT_EQ(MIMEType(MIMEType::Unknown).Major(), MIMEMajorType::Unknown);
}

// ---- Digest name lists and numbers --------------------------------------------------------

TEST(HashAlgorithmReceiver, ReadsNameListsHoweverTheBytesArrive) {
  struct Case {
    std::string names;
    std::string nids;
  };
  // Empty names between commas are skipped and a repeated name counts once, so "sha1,,sha1," gives
  // just 64. A name that is too long or unknown is dropped without spoiling the one after it:
  // sha384 and md5 are still read in their rows.
  const Case cases[] = {
      {"sha-256", "672"},
      {" SHA-256 , sha1,\trsa-md5 ", "4,64,672"},
      {"sha1,,sha1,", "64"},
      {"whirlpool", ""},
      {"", ""},
      {"sha-512,a-name-longer-than-twenty-bytes,sha384", "673,674"},
      {std::string(20, 'x') + ",md5", "4"},
      {"pgp-sha-224", "675"},
  };
  for (const Case& c : cases) {
    for (Cut cut : allCuts) {
      HashAlgorithmSet set(NID_sha1);  // cleared by Start
      HashAlgorithmReceiver r;
      // Calling the receiver with a set makes that set the target. Since the set begins with sha1
      // in it, the whirlpool row would print 64 if the old content survived.
      Push(r(set), c.names, cut);
      EXPECT_EQ(Micalg(set), c.nids) << c.names << " cut " << int(cut);
    }
  }
}

TEST(IntegerMaker, StoresOnlyWellFormedValues) {
  struct Case {
    std::string text;
    unsigned result;  // the target starts at 7
  };
  // Blanks and tabs are skipped even between digits, so "4 2" is 42, but a carriage return spoils
  // the value. 4294967295 is the largest that fits; one more must leave 7 and not wrap to 0. Text
  // without a digit also leaves 7, which sets it apart from "0", which stores 0.
  const Case cases[] = {
      {" 42 ", 42},      {"4 2", 42},        {"4294967295", 4294967295u},
      {"4294967296", 7}, {"42x", 7},         {"-1", 7},
      {"", 7},           {"  \t", 7},        {"0", 0},
      {"00012", 12},     {"99999999999", 7}, {"1\r", 7},
  };
  for (const Case& c : cases) {
    for (Cut cut : allCuts) {
      unsigned target = 7;
      IntegerMaker maker;
      // A malformed number raises nothing here and simply leaves the target as it was, so a caller
      // has to preset the target to tell the cases apart.
      Push(maker(target), c.text, cut);
      EXPECT_EQ(target, c.result) << "'" << c.text << "' cut " << int(cut);
    }
  }
  IntegerMaker dropped;
  StartReceiveAndEnd(dropped(), ConstData("12"));  // no target: nothing to write
}

TEST(HexEncodeU, WritesLowerCaseDigitsAsText) {
  EXPECT_EQ(StringOf(HexEncodeU(ConstData("abc"))), "616263");
  // The length is passed because the data starts with a NUL byte. Each byte gives two digits, so
  // zero is "00".
  EXPECT_EQ(StringOf(HexEncodeU(ConstData("\x00\xff", 2))), "00ff");
  // Digit1 is the digit of the high four bits and Digit0 that of the low four: 0xA5 splits into a
  // and 5.
  EXPECT_EQ(HexEncoder::Digit1(0xA5), 'a');
  EXPECT_EQ(HexEncoder::Digit0(0xA5), '5');
}

// The examples of the header.
TEST(StructuredField, Examples) {
  ContentTypeReceiver contentType;
  StructuredFieldMaker field(contentType);
  StartReceiveAndEnd(field, ConstData("Multipart/Signed; protocol=\"application/"
                                      "pkcs7-signature\"; micalg=SHA-256; boundary=\"b1\""));
  EXPECT_EQ(contentType.Type(), MIMEType::MultipartSigned);
  EXPECT_EQ(Str(contentType.Boundary()), "b1");
  EXPECT_TRUE(contentType.Micalg().Contains(NID_sha256));

  // The start value differs from both numbers in the texts below, so the 42 can only come from the
  // parser.
  unsigned size = 7;
  IntegerMaker number;
  StartReceiveAndEnd(number(size), ConstData(" 4 2 "));
  EXPECT_EQ(size, 42u);
  // The same maker is bound to the target again for a second value. The bad text leaves the 42 of
  // the first value in place, not the initial 7.
  StartReceiveAndEnd(number(size), ConstData("42x"));
  EXPECT_EQ(size, 42u);
}

}  // namespace

}  // namespace orv::mime
