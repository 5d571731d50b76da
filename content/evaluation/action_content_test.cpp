// Action messages as content authors write them, taken apart from real message files read
// through the open-file pool.

#include "content/evaluation/action_content.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/base/bytes/lines.h"
#include "foundation/charsets/encoding_startup.h"
#include "testing/exchange/site_fixture.h"

namespace orv::evaluation {

using namespace orv::mime;
using namespace orv::registry;
using namespace orv::base;
using namespace orv::charsets;

namespace {

std::string Str(const CopiedUString<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.Ref().begin()), t.SizeInUnits());
}

struct Item {
  MIMEType type;
  std::string name;
  std::string contentId;
  std::string body;  // the bytes from the body offset to the end offset
  bool operator==(const Item&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Item& i) {
  return out << std::hex << unsigned(i.type.AsValue()) << std::dec << " [" << i.name << "] <"
             << i.contentId << "> {" << i.body << "}";
}

enum class Outcome { filled, newStyleAnalysis, analysisTemplate, formatError };

struct Result {
  Outcome outcome = Outcome::filled;
  MIMEType messageType = MIMEType::Unknown;
  std::string subject;
  std::string script;
  std::string scriptName;
  std::vector<Item> items;
  bool operator==(const Result&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Result& r) {
  out << int(r.outcome) << " type " << std::hex << unsigned(r.messageType.AsValue()) << std::dec
      << " subject [" << r.subject << "] script {" << r.script << "} named [" << r.scriptName
      << "]";
  for (const Item& i : r.items)
    out << "\n  " << i;
  return out;
}

class ActionContentTest : public SiteFixture {
 protected:
  void SetUp() override {
    SiteFixture::SetUp();
    site = MakeSite("actions", OperatorSite(2));
  }

  // The message lies in a message file between other bytes; offsets are the message's.
  Result Fill(const std::string& message, const std::string& fileName = "actions.zqf") {
    const std::string lead = "Bytes of an earlier message\r\n";
    const std::string file = lead + message + "\n--after--\n";
    MessageFile* f = site->FindMessageFile(site->SiteFolder().Child(TextRef(fileName)));
    if (f == nullptr)
      f = AddFile(*site, fileName, file);
    else
      WriteFile(SiteFolder("actions") + "/" + fileName, file);
    Result r;
    ActionContent content;
    try {
      ActionContentFiller filler(content, *f, lead.size(), lead.size() + message.size());
      if (filler.FoundNewStyleAnalysis())
        r.outcome = Outcome::newStyleAnalysis;
      if (filler.FoundAnalysisTemplate())
        r.outcome = Outcome::analysisTemplate;
    } catch (const MessageFormatError&) {
      r.outcome = Outcome::formatError;
    }
    EXPECT_EQ(f->Users(), 0u);
    r.messageType = content.MessageType();
    r.subject = Str(content.Subject());
    r.script = message.substr(content.ScriptBegin(), content.ScriptEnd() - content.ScriptBegin());
    r.scriptName = Str(content.ScriptName());
    for (std::uint32_t i = 0; i < content.Count(); ++i) {
      const ActionContentItem& item = content[i];
      EXPECT_TRUE(item.inUse && item.bodyStarted && item.ended);
      EXPECT_LE(item.startOffset, item.bodyOffset);
      r.items.push_back({item.type, Str(item.name), Str(item.contentId),
                         message.substr(item.bodyOffset, item.endOffset - item.bodyOffset)});
    }
    return r;
  }

  Site* site = nullptr;
};

const std::string kMixed =
    "Subject: Three parts\n"
    "Content-Type: multipart/mixed; boundary=\"m\"\n"
    "X-Relevant-When: true\n"
    "\n"
    "--m\n"
    "Content-Type: text/plain\n"
    "\n"
    "script line\n"
    "--m\n"
    "Content-Type: application/x-pragle-windows-shell\n"
    "Subject: shell step\n"
    "Content-ID:  <shell@1>\t\n"
    "\n"
    "dir\n"
    "--m\n"
    "Content-Type: application/x-velkor-devuvazi-action\n"
    "Subject: sub action\n"
    "\n"
    "action body\n"
    "--m--\n";

TEST_F(ActionContentTest, FilesScriptAndPartsByMessageType) {
  const std::string plain =
      "Subject: Install the fix\nContent-Type: text/plain\nX-Relevant-When: true\n\n"
      "wait /bin/true\nrun echo done\n";
  const std::string related =
      "Subject: Related\n"
      "Content-Type: multipart/related; boundary=r\n\n"
      "--r\nContent-Type: application/x-pragle-windows-registry\nSubject: reg\n\n[keys]\n"
      "--r\nContent-Type: application/x-pragle-windows-findfile\n\nfind\n"
      "--r\nContent-Type: text/plain\nSubject: the script\n\nscript last\n"
      "--r--\n";
  const std::string analysis =
      "Subject: An analysis\n"
      "Content-Type: multipart/related; type=\"application/x-velkor-devuvazi-analysis\"; "
      "boundary=a\n\n--a\nContent-Type: text/plain\n\nx\n--a--\n";
  const std::string gif = "Subject: A picture\nContent-Type: image/gif\n\nGIF89a\n";
  const std::string templatePart =
      "Subject: Template\nContent-Type: multipart/related; boundary=t\n\n"
      "--t\nContent-Type: text/plain\n\nscript\n"
      "--t\nContent-Type: application/x-velkor-analysis-template\n\nproperties\n--t--\n";
  const std::string strangePart =
      "Subject: Strange\nContent-Type: multipart/related; boundary=s\n\n"
      "--s\nContent-Type: application/octet-stream\n\nbytes\n--s--\n";
  const std::string longSubject = std::string(300, 'n');
  const std::string cut =
      "Subject: " + longSubject + "\nContent-ID: \t  <id>  \nContent-Type: text/html\n\n<p>x</p>";

  const std::string mixedBody = kMixed.substr(kMixed.find("\n\n") + 2);
  struct Case {
    const char* name;
    std::string message;
    Result expected;
  };
  const Case cases[] = {
      {"plain text: the body is the script",
       plain,
       {Outcome::filled,
        MIMEType::TextPlain,
        "Install the fix",
        "wait /bin/true\nrun echo done\n",
        "Install the fix",
        {}}},
      {"mixed: the first part is the script, the outer message the last item",
       kMixed,
       {Outcome::filled,
        MIMEType::MultipartMixed,
        "Three parts",
        "script line",
        // The script part has no subject of its own: it carries the outer message's.
        "Three parts",
        {{MIMEType::ApplicationXPragleWindowsShell, "shell step", "<shell@1>", "dir"},
         // No Content-ID of its own either: the earlier part's stays.
         {MIMEType::ApplicationXVelkorDeVuvaziAction, "sub action", "<shell@1>", "action body"},
         {MIMEType::MultipartMixed, "Three parts", "", mixedBody}}}},
      {"related: the script part may come last; the part without a subject keeps the last one",
       related,
       {Outcome::filled,
        MIMEType::MultipartRelated,
        "Related",
        "script last",
        "the script",
        {{MIMEType::ApplicationXPragleWindowsRegistry, "reg", "", "[keys]"},
         {MIMEType::ApplicationXPragleWindowsFindFile, "reg", "", "find"}}}},
      {"a new-style analysis stops the parse",
       analysis,
       {Outcome::newStyleAnalysis, MIMEType::Unknown, "", "", "", {}}},
      {"an analysis template part stops the parse",
       templatePart,
       {Outcome::analysisTemplate,
        MIMEType::MultipartRelated,
        "Template",
        "script",
        "Template",
        {}}},
      {"an image is no action",
       gif,
       {Outcome::formatError, MIMEType::Unknown, "A picture", "", "", {}}},
      {"a related action cannot carry any part type",
       strangePart,
       {Outcome::formatError, MIMEType::MultipartRelated, "Strange", "", "", {}}},
      {"fields are cut at 256 bytes and the content id trimmed",
       cut,
       {Outcome::filled,
        MIMEType::TextHTML,
        longSubject.substr(0, 256),
        "<p>x</p>",
        longSubject.substr(0, 256),
        {}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Fill(c.message), c.expected) << c.name;
}

TEST_F(ActionContentTest, TrimsTheContentIdOfAPart) {
  const std::string m =
      "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n"
      "--b\n\nscript\n--b\nContent-ID: \t  <id>  \t\n\npart\n--b--\n";
  const Result r = Fill(m);
  ASSERT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.items[0].contentId, "<id>");
  EXPECT_EQ(r.items[0].body, "part");
}

// Names are kept as UTF-8, converted from the content encoding after the cut at 256 bytes.
TEST_F(ActionContentTest, ConvertsNamesFromTheContentEncoding) {
  InitializeEncoding("ISO-8859-1", false);
  const std::string latin(300, '\xe9');
  std::string utf8;
  for (int i = 0; i < 256; ++i)
    utf8 += "\xc3\xa9";
  const Result r = Fill(
      "Subject: caf\xe9 cr\xe8me\nContent-Type: multipart/mixed; boundary=b\n\n"
      "--b\n\nscript\n--b\nSubject: " +
      latin + "\n\npart\n--b--\n");
  EXPECT_EQ(r.subject, "caf\xc3\xa9 cr\xc3\xa8me");
  EXPECT_EQ(r.scriptName, r.subject);
  ASSERT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.items[0].name, utf8);
}

// Every byte of the message falls once on the boundary between two 1024-byte reads.
TEST_F(ActionContentTest, ReadingInBlocksDoesNotDependOnWhereTheBlocksEnd) {
  std::string longScript;
  for (int i = 0; i < 40; ++i)
    longScript += "action script line " + std::to_string(i) + " that runs a command\r\n";
  std::string message = kMixed;
  message.replace(message.find("script line"), 11, longScript + "end");
  ASSERT_GT(message.size(), AdviceMaker::readSize + 100);
  const Result expected = Fill(message);
  ASSERT_EQ(expected.items.size(), 3u);
  ASSERT_EQ(expected.script, longScript + "end");
  for (unsigned shift = 1; shift < AdviceMaker::readSize; ++shift) {
    const std::string shifted = "X-Pad: " + std::string(shift, 'p') + "\n" + message;
    ASSERT_EQ(Fill(shifted), expected) << "shift " << shift;
  }
}

// The body of a multipart/related message handed over without its header.
TEST(LeafContentFiller, TellsWhatARelatedBodyBeginsWith) {
  struct Case {
    const char* name;
    MIMEType type;
    std::string body;
    bool analysisTemplate;
    bool action;
  };
  const Case cases[] = {
      {"a template first", MIMEType::MultipartRelated,
       "--r\nContent-Type: application/x-velkor-analysis-template\n\nprops\n"
       "--r\nContent-Type: application/x-velkor-devuvazi-action\n\nact\n--r--\n",
       true, true},
      {"an action part ends before the template begins", MIMEType::MultipartRelated,
       "--r\nContent-Type: application/x-velkor-devuvazi-action\n\nact\n"
       "--r\nContent-Type: application/x-velkor-analysis-template\n\nprops\n--r--\n",
       false, true},
      {"another action part ends first", MIMEType::MultipartRelated,
       "--r\nContent-Type: application/x-pragle-windows-findfile\n\nfind\n"
       "--r\nContent-Type: application/x-velkor-analysis-template\n\nprops\n"
       "--r\nContent-Type: application/x-velkor-devuvazi-action\n\nact\n--r--\n",
       false, false},
      // Only the header's boundary splits the body: a "--" line inside the script is text.
      {"a script holding dash lines", MIMEType::MultipartRelated,
       "--r\nContent-Type: text/plain\n\necho start\n--\n"
       "Content-Type: application/x-velkor-analysis-template\n\n"
       "--r\nContent-Type: application/x-velkor-devuvazi-action\n\nact\n--r--\n",
       false, true},
      {"not a related body", MIMEType::TextPlain,
       "--r\nContent-Type: application/x-velkor-analysis-template\n\nprops\n--r--\n", false, false},
  };
  for (const Case& c : cases) {
    LeafContentFiller filler(c.type, U8("r"));
    const std::uint64_t at = 500;  // where the body lies in its file
    LineReceiver& body = filler.StartBody(at);
    LineMaker lines(body);
    lines.Start(at);
    lines.Receive(ConstData(c.body.data(), c.body.size()));
    lines.ReceiveEnd();
    EXPECT_EQ(filler.AnalysisTemplate(), c.analysisTemplate) << c.name;
    EXPECT_EQ(filler.Action(), c.action) << c.name;
  }
}

}  // namespace

}  // namespace orv::evaluation
