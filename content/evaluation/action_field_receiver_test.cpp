#include "content/evaluation/action_field_receiver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "relevance/engine/inspector_expression.h"
#include "relevance/engine/integer.h"
#include "testing/relevance/test_vocabulary.h"
#include "testing/trust/transcode_services.h"
#include "foundation/charsets/encoding_startup.h"

namespace orv::evaluation {

using namespace orv::mime;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::charsets;

namespace {

struct Installed {
  Installed() { InstallGuardExpressionEngine(); }
};
const Installed installed;

class TestContext : public InspectorContext {};

// "action origin": the origin content id while a clause is evaluated.
// "action site length": the length of the current site's URL then.
// "action evaluations": how many clauses reached the engine so far.
std::int64_t evaluations = 0;
bool GetOrigin(void* result, const void*, const void*, void*, const void*) {
  if (result != nullptr)
    new (result) integer(static_cast<std::int64_t>(OriginPragleID::Current()));
  return true;
}
bool GetSiteLength(void* result, const void*, const void*, void*, const void*) {
  if (result != nullptr)
    new (result) integer(static_cast<std::int64_t>(CurrentSite::Current().SizeInUnits()));
  return true;
}
bool GetEvaluations(void* result, const void*, const void*, void*, const void*) {
  ++evaluations;
  if (result != nullptr)
    new (result) integer(evaluations);
  return true;
}

class ActionFields : public ::testing::Test {
 protected:
  ActionFields() {
    evaluations = 0;
    InitializeEncoding("US-ASCII", false);
    vocabulary.PropertyWith("action origin", "action origins", "", "", "integer", &GetOrigin);
    vocabulary.PropertyWith("action site length", "action site lengths", "", "", "integer",
                            &GetSiteLength);
    vocabulary.PropertyWith("action evaluation", "action evaluations", "", "", "integer",
                            &GetEvaluations);
  }

  // Parses message (header lines joined by CR LF, then an empty line and a body) into data,
  // the way the action engine does: field by field until the receiver wants no more.
  ActionFieldReceiver& Read(ActionData& data, const std::vector<std::string>& fields,
                            bool everyActivation = false, bool headerOnly = false) {
    receiver.emplace(data, everyActivation, headerOnly, &context);
    MessageMaker parser(*receiver);
    LineMaker lines(parser);
    lines.Start();
    for (const std::string& f : fields) {
      const std::string line = f + "\r\n";
      lines.Receive(ConstData(line.data(), line.size()));
      if (!receiver->WantsMore())
        return *receiver;
    }
    const std::string rest = "\r\nbody line\r\n";
    lines.Receive(ConstData(rest.data(), rest.size()));
    lines.ReceiveEnd();
    return *receiver;
  }

  TestVocabulary vocabulary;
  TestContext context;
  std::optional<ActionFieldReceiver> receiver;
};

std::string Str(const CopiedUString<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.Ref().begin()), t.SizeInUnits());
}
std::string Str(const BufferMaster& b) {
  ConstData d = b.Used();
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}
std::vector<std::string> Parameters(const ActionData& data) {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < data.parameters.Count(); ++i)
    out.push_back(Str(data.parameters.Item(i).name) + "=" + Str(data.parameters.Item(i).value));
  return out;
}
// The content encoding's bytes as they are (the texts here are US-ASCII).
bool CopyToContent(const UStringRef<UTF8>& in, AutoUString<IANANamedTextEncoding>& out,
                   const char*) {
  out = AutoUString<IANANamedTextEncoding>(
      MakeUString(UStringRef<IANANamedTextEncoding>(in.begin(), in.begin() + in.SizeInUnits())));
  return true;
}

TEST_F(ActionFields, EveryFieldReachesItsTarget) {
  ActionData data;
  Read(data, {
                 "Action-Distribution-Period: 1 day",
                 "action-distributor: Desk",
                 "action-issuer-name: Operator One",
                 "action-ui-1: raw\x01ui",
                 "action-ui-allow-postpone-seconds: 600",
                 "action-ui-autorun-seconds: 30",
                 "action-ui-confirmation-message: Sure?",
                 "action-ui-deadline-to-run: Mon, 01 Jan 2030",
                 "action-ui-name: Update",
                 "action-ui-progress-text: Working",
                 "action-ui-progress-title: Progress",
                 "action-ui-remote-consoles: 2",
                 "action-ui-request-save: 1",
                 "action-ui-short-description: Short",
                 "locking-exempt: yes",
                 "post-action-shutdown: restart",
                 "post-action-ui-message-text: Done",
                 "post-action-ui-message-title: Title",
                 "post-action-ui-shutdown-allow-cancel: 1",
                 "post-action-ui-shutdown-postpone-seconds: 3600",
                 "pragle-context: 77",
                 "site-context: http://sites.example/a",
                 "x-unknown-field: dropped",
             });
  EXPECT_EQ(Str(data.distributionPeriod), "1 day");
  EXPECT_EQ(Str(data.distributor), "Desk");
  EXPECT_EQ(Str(data.issuerName), "Operator One");
  EXPECT_EQ(Str(data.userInterface), "raw\x01ui");
  EXPECT_EQ(data.allowPostponeSeconds, 600u);
  EXPECT_EQ(data.autorunSeconds, 30u);
  EXPECT_EQ(Str(data.confirmationMessage), "Sure?");
  EXPECT_EQ(Str(data.deadline), "Mon, 01 Jan 2030");
  EXPECT_EQ(Str(data.userInterfaceName), "Update");
  EXPECT_EQ(Str(data.progressText), "Working");
  EXPECT_EQ(Str(data.progressTitle), "Progress");
  EXPECT_EQ(data.remoteConsoles, 2u);
  EXPECT_EQ(data.requestSave, 1u);
  EXPECT_EQ(Str(data.shortDescription), "Short");
  EXPECT_EQ(Str(data.lockingExempt), "yes");
  EXPECT_EQ(Str(data.postActionShutdown), "restart");
  EXPECT_EQ(Str(data.postActionMessageText), "Done");
  EXPECT_EQ(Str(data.postActionMessageTitle), "Title");
  EXPECT_EQ(data.shutdownAllowCancel, 1u);
  EXPECT_EQ(data.shutdownPostponeSeconds, 3600u);
  EXPECT_EQ(Str(data.contentContext), "77");
  EXPECT_EQ(Str(data.siteContext), "http://sites.example/a");
  EXPECT_EQ(data.activationCount, 0u);
  EXPECT_FALSE(data.activationFalse);
}

TEST_F(ActionFields, ValuesAreKeptByKind) {
  struct Case {
    const char* id;
    std::vector<std::string> fields;
    std::string name;  // what to check
    std::string expected;
  };
  const std::string longValue(ActionData::userInterfaceRoom + 40, 'u');
  const std::vector<Case> cases = {
      {"text-repeated-replaces", {"action-ui-name: one", "action-ui-name: two"}, "name", "two"},
      {"text-folded", {"action-ui-name: first", "  second"}, "name", "first second"},
      {"percent-space", {"action-ui-end-user-group: Front%20Desk"}, "group", "Front Desk"},
      {"percent-malformed", {"action-ui-end-user-group: a%zz%4"}, "group", "a%zz%4"},
      {"bytes-cut",
       {"action-ui-1: " + longValue},
       "ui",
       longValue.substr(0, ActionData::userInterfaceRoom)},
      {"integer-bad-keeps",
       {"action-ui-autorun-seconds: 5", "action-ui-autorun-seconds: 5x"},
       "autorun",
       "5"},
      {"integer-overflow-keeps",
       {"action-ui-autorun-seconds: 7", "action-ui-autorun-seconds: 4294967296"},
       "autorun",
       "7"},
      {"integer-blanks", {"action-ui-autorun-seconds:  1 2 "}, "autorun", "12"},
  };
  for (const Case& c : cases) {
    ActionData data;
    Read(data, c.fields);
    std::string got;
    if (c.name == "name")
      got = Str(data.userInterfaceName);
    else if (c.name == "group")
      got = Str(data.endUserGroup);
    else if (c.name == "ui")
      got = Str(data.userInterface);
    else
      got = std::to_string(data.autorunSeconds);
    EXPECT_EQ(got, c.expected) << c.id;
  }
}

TEST_F(ActionFields, ActivationClausesFollowEveryActivation) {
  struct Case {
    const char* id;
    std::vector<std::string> clauses;
    bool every;
    unsigned count;  // activation count afterwards
    bool activationFalse;
    std::int64_t engineCalls;  // clauses that reached the engine
  };
  const std::vector<Case> cases = {
      {"first-only", {"action evaluation = 1", "false"}, false, 1, false, 1},
      {"first-false", {"action evaluation = 0", "true"}, false, 1, true, 1},
      {"every-all-true", {"action evaluation = 1", "action evaluation = 2"}, true, 2, false, 2},
      {"every-stops-at-false",
       {"action evaluation = 1", "false", "action evaluation = 2", "true"},
       true,
       2,
       true,
       1},
      {"unparsable-fails", {"true) or (true"}, true, 1, true, 0},
  };
  for (const Case& c : cases) {
    evaluations = 0;
    ActionData data;
    std::vector<std::string> fields;
    for (const std::string& clause : c.clauses)
      fields.push_back("activate-when: " + clause);
    fields.push_back("action-ui-name: after");
    ActionFieldReceiver& r = Read(data, fields, c.every);
    EXPECT_EQ(data.activationCount, c.count) << c.id;
    EXPECT_EQ(data.activationFalse, c.activationFalse) << c.id;
    EXPECT_EQ(evaluations, c.engineCalls) << c.id;
    // A failed clause ends the reading: the caller feeds nothing more.
    EXPECT_EQ(r.WantsMore(), false) << c.id;
    EXPECT_EQ(Str(data.userInterfaceName), c.activationFalse ? "" : "after") << c.id;
  }
}

TEST_F(ActionFields, ActivationCountStopsAt200) {
  ActionData data;
  std::vector<std::string> fields(201, "activate-when: true");
  Read(data, fields, true);
  EXPECT_EQ(data.activationCount, 200u);
  EXPECT_FALSE(data.activationFalse);
  EXPECT_EQ(Str(receiver->ActivationText()), "true");
}

TEST_F(ActionFields, ClausesSeeTheActionsContentAndSiteAndNothingAfter) {
  struct Case {
    const char* id;
    std::string context;
    std::int64_t origin;
  };
  const std::vector<Case> cases = {
      {"decimal", "4242", 4242},
      {"not-a-number", "42a", 0},
      {"absent", "", 0},
      {"beyond-64-bits", "18446744073709551616", 0},
  };
  for (const Case& c : cases) {
    OriginPragleID outer(9);
    CurrentSite outerSite(U8("x"));
    ActionData data;
    std::vector<std::string> fields = {"site-context: http://sites.example/actions"};
    if (!c.context.empty())
      fields.push_back("pragle-context: " + c.context);
    fields.push_back("activate-when: action origin = " + std::to_string(c.origin) +
                     " and action site length = 28");
    Read(data, fields);
    EXPECT_FALSE(data.activationFalse) << c.id;
    EXPECT_EQ(OriginPragleID::Current(), 9u) << c.id;
    EXPECT_EQ(CurrentSite::Current().SizeInUnits(), 1u) << c.id;
  }
}

TEST_F(ActionFields, TrivialActionAndHeaderOnly) {
  struct Case {
    const char* id;
    std::vector<std::string> fields;
    bool headerOnly;
    bool trivialBefore;
    bool trivialAfter;
  };
  const std::vector<Case> cases = {
      {"one", {"trivial-action: 1"}, false, false, true},
      {"two", {"trivial-action: 2"}, false, false, false},
      {"absent", {}, false, true, false},
      {"header-only-keeps-false", {"trivial-action: 1"}, true, false, false},
      {"header-only-keeps-true", {"trivial-action: 2"}, true, true, true},
  };
  for (const Case& c : cases) {
    ActionData data;
    data.trivial = c.trivialBefore;
    Read(data, c.fields, false, c.headerOnly);
    EXPECT_EQ(data.trivial, c.trivialAfter) << c.id;
  }
}

TEST_F(ActionFields, HeaderOnlyReadsOnlyItsFourFields) {
  evaluations = 0;
  ActionData data;
  Read(
      data,
      {"action-ui-name: ignored", "activate-when: action evaluation = 0",
       "action-parameter: \"name\" = \"value\"", "content-type: multipart/mixed; boundary=b",
       "pragle-context: 5", "site-context: http://sites.example/s", "action-ui-autorun-seconds: 9"},
      true, true);
  EXPECT_EQ(Str(data.userInterfaceName), "");
  EXPECT_EQ(data.autorunSeconds, 0u);
  EXPECT_EQ(data.activationCount, 0u);
  EXPECT_FALSE(data.activationFalse);
  EXPECT_EQ(evaluations, 0);
  EXPECT_EQ(Parameters(data), std::vector<std::string>{"name=value"});
  EXPECT_EQ(data.contentType, MIMEType::MultipartMixed);
  EXPECT_EQ(Str(data.contentContext), "5");
  EXPECT_EQ(Str(data.siteContext), "http://sites.example/s");
}

TEST_F(ActionFields, ParametersAreAddedInOrderAndUnconvertibleOnesSkipped) {
  TestTranscodeServices transcoding;
  ActionData data;
  // Content text is US-ASCII here, before the transcoding is configured: a byte above 0x7F
  // cannot be converted.
  // Values are percent-decoded: "%41" is "A".
  ActionParameterTable::SetTranscodeFunctions(nullptr, &CopyToContent, nullptr);
  Read(data, {"action-parameter: \"first\" = \"1\"", "action-parameter: \"bad\" = \"\xe9\"",
              "action-parameter: \"second\" = \"2\"",
              "action-parameter:", "action-parameter: \"third\" = \"%41\""});
  ActionParameterTable::SetTranscodeFunctions(nullptr, nullptr, nullptr);
  EXPECT_EQ(Parameters(data), (std::vector<std::string>{"first=1", "second=2", "third=A"}));
}

TEST_F(ActionFields, TheBodyIsNotReadButItsRangeIsKept) {
  ActionData data;
  const std::string header = "action-ui-name: n\r\ncontent-type: text/plain\r\n\r\n";
  const std::string body = "line one\r\nline two\r\n";
  ActionFieldReceiver r(data, false, false, &context);
  MessageMaker parser(r);
  LineMaker lines(parser);
  lines.Start();
  lines.Receive(ConstData(header.data(), header.size()));
  EXPECT_FALSE(r.WantsMore());
  lines.Receive(ConstData(body.data(), body.size()));
  lines.ReceiveEnd();
  EXPECT_EQ(data.bodyRange.first, header.size());
  EXPECT_EQ(data.bodyRange.second, header.size() + body.size());
  EXPECT_EQ(data.contentType, MIMEType::TextPlain);
}

}  // namespace

}  // namespace orv::evaluation
