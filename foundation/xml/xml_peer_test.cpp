// The documents of both XML writers as standard XML tools read them: Python's xml.etree
// must see exactly the characters that were written (U+FFFD for what XML cannot hold), and
// xmllint must accept every document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/text/text_receivers.h"
#include "testing/foundation/test_support.h"
#include "foundation/xml/xml_writer.h"
#include "foundation/xml/xml_writer_pl.h"

namespace orv::xml {

using namespace orv::base;
using namespace orv::xml;

namespace {

// Prints one line for each file: the root's text and its attribute "v", both in hexadecimal, so
// that line breaks and control characters in the values cannot disturb the comparison. The text of
// an empty element is None, hence the "or".
const char kPythonValues[] = R"(
import sys, xml.etree.ElementTree as ET
for name in sys.argv[1:]:
    root = ET.parse(name).getroot()
    print((root.text or "").encode("utf-8").hex(), root.get("v", "").encode("utf-8").hex())
)";

std::string Hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: a byte such as 0xC3 in a signed char would give a negative index.
  // It becomes "c3", in lower case as Python's hex() writes it.
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Gives the text a reader should get back: control bytes other than tab, line feed and carriage
// return, and 0x7F, become U+FFFD. With the flag set, so does a 0xC3 that no continuation byte
// follows; in "caf\xC3\xA9" the 0xA9 is one, so both bytes stay.
std::string Replaced(const std::string& text, bool invalidUTF8Replaced) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = text[i];
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
      out += "\xEF\xBF\xBD";
    else if (invalidUTF8Replaced && c == 0xC3 &&
             (i + 1 == text.size() || (text[i + 1] & 0xC0) != 0x80))
      out += "\xEF\xBF\xBD";
    else
      out += char(c);
  }
  return out;
}

TEST(XMLPeers, StandardToolsReadWhatBothWritersWrote) {
  ORV_REQUIRE_TOOL("python3", "xmllint");
  // Standard readers turn a raw "\r" or "\r\n" into "\n", and raw tabs and line breaks in
  // attributes into spaces, so the line-end text returns unchanged only if the writers escape
  // these. The "]]>" would end a CDATA section early if written as it is.
  const std::string texts[] = {
      "plain",
      "caf\xC3\xA9 \xE2\x98\x83 \xF0\x9F\x98\x80",
      "a<b & c>d \"q\" 'a'",
      "one\r\ntwo\rthree\nfour\tfive",
      std::string("ctl\x01\x02\x1F\x7F.", 8),
      "end ]]> marker <",
      " lead and trail ",
  };
  TempFolder dir;
  WriteFile(dir.File("values.py"), kPythonValues);
  std::string files, expected;
  int n = 0;
  // The file list and the expected lines grow together, so one Python run at the end can be
  // compared line by line in the same order.
  auto add = [&](const std::string& document, const std::string& text,
                 const std::string& attribute) {
    const std::string file = dir.File(std::to_string(n++) + ".xml");
    WriteFile(file, document);
    files += " " + ShellQuote(file);
    expected += Hex(text) + " " + Hex(attribute) + "\n";
    // xmllint parses the file without printing it and exits with 0 when it is well-formed.
    EXPECT_EQ(RunCommand("xmllint --noout " + ShellQuote(file)), 0) << document;
  };
  for (const std::string& text : texts) {
    // The first round writes the text as character data, the second as a CDATA section; a reader
    // must see the same characters in both.
    for (int cdata = 0; cdata < 2; ++cdata) {
      UStringBuilder<UTF8> out(64);
      XMLWriter writer(out, XMLWriter::TabIndented);
      writer.BeginDocument(XMLWriter::DeclareUTF8Encoding);
      writer.BeginElement("r").AddAttribute("v", TextRef(text));
      if (cdata)
        writer.WriteCData(TextRef(text));
      else
        writer.WriteString(TextRef(text));
      writer.EndDocument(XMLWriter::EndWithLineBreak);
      add(StringOf(out.Finish()), Replaced(text, false), Replaced(text, false));
    }
    std::string document;
    StringReceiver bytes(document);
    // Output passes from the writer through flat and bytes into document, so each is declared
    // before the one that uses it.
    LineFlattener flat(ConstData("\n"), bytes);
    XMLWriterPL writer(flat, XMLWriterPL::TabIndented);
    XMLAttributeListPL attributes;
    attributes.Append({CopiedUString<UTF8>(U8("v")), CopiedUString<UTF8>(TextRef(text))});
    writer.BeginDocument(U8("r"), attributes, NullOr<UStringRef<UTF8>>(U8("UTF-8")));
    writer.WriteString(TextRef(text));
    writer.EndDocument();
    add(document, Replaced(text, true), Replaced(text, true));
  }
  // A byte that begins no character: only the portable writer must write one safely.
  {
    std::string document;
    StringReceiver bytes(document);
    LineFlattener flat(ConstData("\n"), bytes);
    XMLWriterPL writer(flat, XMLWriterPL::Unformatted);
    XMLAttributeListPL attributes;
    // Here 0xC3 is the last byte of the value, while in the text below "(" follows it. Just the
    // 0xC3 may be replaced; the "(" must survive.
    attributes.Append({CopiedUString<UTF8>(U8("v")), CopiedUString<UTF8>(U8("x\xC3"))});
    writer.BeginDocument(U8("r"), attributes, NullOr<UStringRef<UTF8>>());
    writer.WriteString(U8("\xC3(y"));
    writer.EndDocument();
    add(document, "\xEF\xBF\xBD(y", "x\xEF\xBF\xBD");
  }
  // The file list begins with a space, so it can follow the script's name directly.
  EXPECT_EQ(CheckedOutput("python3 " + ShellQuote(dir.File("values.py")) + files), expected);
}

}  // namespace

}  // namespace orv::xml
