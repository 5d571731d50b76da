#pragma once

// Test support of the background evaluation's tests: message files as a content author
// writes them (leaves, digests, header lines), the agent's evaluation context over a
// controller that never sleeps, recording evaluation services, and a file merged into the
// index and then evaluated through the evaluation receiver in chunks of a chosen size.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/content/advice_list_test_fixture.h"
#include "testing/content/recording_evaluation_services.h"
#include "content/evaluation/background_evaluation_services.h"
#include "content/evaluation/easy_background_receiver.h"
#include "content/evaluation/merge_receivers.h"
#include "content/evaluation/notation_holder.h"
#include "content/evaluation/velkor_context.h"
#include "foundation/files/open_file.h"
#include "relevance/engine/control_action.h"
#include "relevance/engine/inspector_expression.h"
#include "trust/registry/message_file.h"

namespace authoring {

inline const std::string nl = "\r\n";

// One leaf message: its own header lines (each ending in nl), then a body.
inline std::string Leaf(unsigned long long id, const std::string& head,
                        const std::string& body = "body\r\n") {
  return "content-type: text/plain" + nl + "x-pragle-id: " + std::to_string(id) + nl + head + nl +
         body;
}
// A digest of parts, with header lines of its own.
inline std::string Digest(const std::vector<std::string>& parts, const std::string& head = "",
                          const std::string& boundary = "digest-part") {
  std::string s = "content-type: multipart/digest; boundary=\"" + boundary + "\"" + nl + head + nl;
  for (const std::string& p : parts)
    s += "--" + boundary + nl + p + nl;
  return s + "--" + boundary + "--" + nl;
}
inline std::string Relevance(const std::string& clause) {
  return "x-relevant-when: " + clause + nl;
}

}  // namespace authoring

// The agent's control as the evaluation context's interrupter sees it: it never sleeps;
// with throwAt set, its throwAt-th question for a waiting message raises the control
// request once.
class NoSleepController : public orv::relevance_engine::TimingInspectorInterrupterPortHelper {
 public:
  void DoSleep(std::uint32_t) override {}
  bool GetStopRequest() const override { return false; }
  void ThrowIfMessage() override {
    if (throwAt != 0 && ++asked == throwAt) {
      ++thrown;
      throw orv::relevance_engine::ControlAction();
    }
  }
  void ThrowControlAction() override {}
  unsigned throwAt = 0;
  unsigned asked = 0;
  unsigned thrown = 0;
};

class EvaluationFixture : public AdviceListFixture {
 protected:
  void SetUp() override {
    AdviceListFixture::SetUp();
    orv::relevance_engine::InstallGuardExpressionEngine();
    context = std::make_unique<orv::evaluation::VelkorContext>(&controller);
    // Pacing off: no evaluation sleeps in a test.
    context->SetInterruptSleepTimes(0, 4294967295u, 4294967295u, 100, true);
    orv::evaluation::BackgroundEvaluationServices::Install(&services);
  }
  void TearDown() override {
    orv::evaluation::BackgroundEvaluationServices::Install(nullptr);
    AdviceListFixture::TearDown();
    context.reset();
  }

  // Reads the file's present text into the index as a new or changed file is merged.
  void Merge(orv::registry::MessageFile& f) {
    index().Problematic(f, false);
    orv::evaluation::NotationHolder holder;
    holder.Add(f);
    f.SetFileMissing(false);
    orv::evaluation::MergeAdvisoryReceiver merge(holder, index(), f);
    ASSERT_TRUE(index().ReadAdviceFile(merge));
  }

  // Feeds the file through the evaluation receiver in chunks of `chunk` bytes with the
  // timing state as it is; true when the receiver ended the file early (SkipMessageFile).
  bool Feed(orv::evaluation::EasyBackgroundReceiver& receiver, orv::registry::MessageFile& f,
            unsigned chunk = 1024) {
    orv::evaluation::AdviceListMaker maker(receiver);
    if (f.CanReOpen())
      f.RealClose();
    orv::registry::PoolUse<orv::registry::OpenFileCache> use(f);
    std::vector<unsigned char> buffer(chunk);
    orv::files::FileReadingLoop loop(orv::base::Data(buffer.data(), chunk), f.ReadingPath(), 0);
    maker.StartFile(f);
    try {
      for (; !loop.Done(); ++loop)
        maker.Receive(loop.Chunk());
      maker.End();
    } catch (const orv::evaluation::SkipMessageFile&) {
      maker.ReleaseAll();
      return true;
    }
    return false;
  }
  // The same for a file never evaluated before.
  bool Evaluate(orv::evaluation::EasyBackgroundReceiver& receiver, orv::registry::MessageFile& f,
                unsigned chunk = 1024) {
    orv::evaluation::EasyBackgroundReceiver::ResetEvaluationTimes(
        orv::base::TimeInterval::Zero(),
        orv::evaluation::AdviceListReceiver::BackgroundTimer().ElapsedTime(),
        orv::base::TimeInterval::Zero());
    return Feed(receiver, f, chunk);
  }
  bool Evaluate(orv::registry::MessageFile& f, unsigned chunk = 1024) {
    orv::evaluation::EasyBackgroundReceiver receiver(index(), resume);
    return Evaluate(receiver, f, chunk);
  }
  orv::evaluation::MessageFlags FlagsOf(unsigned long long id) {
    const std::uint32_t i = index().FindContentId(id);
    EXPECT_NE(i, orv::evaluation::AdviceList::kNone) << id;
    return i == orv::evaluation::AdviceList::kNone ? 0 : index()[i].Flags();
  }
  bool Has(unsigned long long id, orv::evaluation::MessageFlags bit) {
    return (FlagsOf(id) & bit) != 0;
  }

  NoSleepController controller;
  std::unique_ptr<orv::evaluation::VelkorContext> context;
  RecordingEvaluationServices services;
  orv::evaluation::ResumeState resume;
};
