#include "actions/commands/evaluation_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "actions/commands/file_retry_log_writer.h"
#include "foundation/base/threads/main_thread.h"
#include "testing/actions/fake_evaluation_context.h"
#include "testing/actions/action_log_services.h"
#include "testing/agent/client_log_fixture.h"

using namespace orv::script;
using namespace orv::http;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace orv::commands {

namespace {

using Strings = std::vector<std::string>;
using Text = std::string;

class EvaluationContextTest : public ClientLogFixture {
 protected:
  void SetUp() override {
    ClientLogFixture::SetUp();
    RequireMainThread();
  }
  static Text Of(const UStringRef<UTF8>& t) { return FakeEvaluationContext::Text(t); }
  Strings Echoes() const {
    Strings out;
    for (const std::string& line : EntryTexts())
      out.push_back(line);
    return out;
  }
  ActionLogServices services;
  FakeEvaluationContext context;
  unsigned index = 1;
};

TEST_F(EvaluationContextTest, SubstitutionFailureLeavesTheFixedTextWhateverTheCommand) {
  const char* commands[] = {"", "{bad", "delete \"{x}\" \xC3\xA9"};
  for (const char* command : commands) {
    context.LogEchoFailure(U8("earlier"), U8("x"), index, ActionShellParser::CMD_DELETE,
                           ActionShellParser::LOGGING_NORMAL);
    const uint8_t* c = reinterpret_cast<const uint8_t*>(command);
    context.LogEchoSubstitutionFailure(UStringRef<UTF8>(c, c + std::strlen(command)), index,
                                       ActionShellParser::CMD_DELETE,
                                       ActionShellParser::LOGGING_NORMAL);
    EXPECT_EQ(Of(context.GetLastErrorMessage()), "Invalid Relevance Clause");
    EXPECT_EQ(Of(context.GetLastErrorMessage()), "Invalid Relevance Clause");  // unchanged
  }
}

TEST_F(EvaluationContextTest, FailuresAreRecordedAndEchoed) {
  context.LogEchoFailure(U8("Missing destination '<no path>'"), U8("a b"), index,
                         ActionShellParser::CMD_FOLDER_CREATE, ActionShellParser::LOGGING_NORMAL);
  EXPECT_EQ(Of(context.GetLastErrorMessage()), "Missing destination '<no path>'");
  context.LogEchoSubstitutionFailure(U8("{x"), index, ActionShellParser::CMD_DELETE,
                                     ActionShellParser::LOGGING_COMMAND_ONLY);
  EXPECT_EQ(Echoes(), (Strings{
                          "Command failed (Missing destination '<no path>') folder create a b "
                          "(action:4701)",
                          "Command failed (Relevance substitution failed) delete (action:4701)",
                      }));
}

TEST_F(EvaluationContextTest, TheLastFailureMayBeRecordedAgainFromItsOwnText) {
  context.LogEchoFailure(U8("a message long enough to live outside the object itself, "
                            "more than sixty-four bytes"),
                         U8("x"), index, ActionShellParser::CMD_DELETE,
                         ActionShellParser::LOGGING_NORMAL);
  Text before = Of(context.GetLastErrorMessage());
  context.LogEchoFailure(context.GetLastErrorMessage(), U8("x"), index,
                         ActionShellParser::CMD_DELETE, ActionShellParser::LOGGING_NORMAL);
  EXPECT_EQ(Of(context.GetLastErrorMessage()), before);
}

}  // namespace

}  // namespace orv::commands
