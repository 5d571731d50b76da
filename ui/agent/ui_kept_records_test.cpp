/*
 * Runs UIKeptRecords::RemoveOffer against a real page folder and a real history store, one table
 * row at a time. Each row stores states for two users of offer 5 and one of offer 6, lists an
 * offer, a script or neither, and removes id 5. It then checks the returned record, the page file,
 * the stored states and the replayed documents.
 */
#include "ui/agent/ui_kept_records.h"

#include <sys/stat.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "foundation/settings/action_history.h"
#include "testing/foundation/test_support.h"
#include "testing/foundation/utf8_views.h"

using namespace orv::messages;
using namespace orv::control;
using namespace orv::base;
using namespace orv::settings;
using namespace orv::files;

namespace orv::agent_ui {

namespace {

using testing_text::View;

struct Quiet : ActionHistoryLogger {
  void Log(const UStringRef<UTF8>&) override {}
};

// lstat does not follow links, so a dangling link at the path would still count as existing.
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

std::unique_ptr<UIOfferData> Offer(std::uint64_t id) {
  auto o = std::make_unique<UIOfferData>();
  o->offerId = id;
  o->description = UIText(View("<p>offer</p>"));
  return o;
}

// What a removal of an offer id leaves of the users' states of it, by what the lists hold.
TEST(UIKeptRecords, TheUsersOfferStatesGoOnlyWhenNothingOfTheOfferIsListed) {
  // In the fourth row the script stays listed, yet the states go: without `destroy` a removal does
  // not turn to the script, so nothing holds the states back.
  struct Case {
    const char* name;
    bool offerListed;
    bool scriptListed;
    bool destroy;
    bool statesKept;
    bool scriptKept;
  } cases[] = {
      {"a listed offer, destroyed", true, false, true, true, false},
      {"a listed offer, handed back", true, false, false, true, false},
      {"only its script, destroyed", false, true, true, true, false},
      {"only its script, handed back", false, true, false, false, true},
      {"nothing listed, destroyed", false, false, true, false, false},
      {"nothing listed, handed back", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    Quiet quiet;
    action_history_internal::ForgetCheck();
    ActionHistoryIO history(FileLocation(View(folder.File("ActionHistory.db"))), quiet);
    history.UpdateOffer(5, View("alice"), false);
    history.UpdateOffer(5, View("bob"), true);
    // Offer 6 is the control: its row must survive every removal of id 5.
    history.UpdateOffer(6, View("alice"), false);
    UIKeptRecords kept(folder.Path());
    kept.SetActionHistory(&history);
    if (c.offerListed)
      kept.KeepOffer(Offer(5));
    if (c.scriptListed)
      kept.KeepScript(
          std::make_unique<UIActionScriptData>(5, View("text"), View("run"), View(""), false));
    ASSERT_EQ(Exists(kept.OfferPagePath(5)), c.offerListed);

    std::unique_ptr<UIOfferData> back = kept.RemoveOffer(5, c.destroy);

    EXPECT_EQ(back != nullptr, c.offerListed && !c.destroy);
    EXPECT_FALSE(Exists(kept.OfferPagePath(5)));
    EXPECT_EQ(kept.FindOffer(5), nullptr);
    EXPECT_EQ(!history.OfferIsHidden(5, View("alice")).IsNull(), c.statesKept);
    EXPECT_EQ(!history.OfferIsHidden(5, View("bob")).IsNull(), c.statesKept);
    EXPECT_FALSE(history.OfferIsHidden(6, View("alice")).IsNull()) << "another offer's";
    bool scriptListed = false;
    // Offer 5 has left the list by now, so the null OfferInfo has no offer to be asked about.
    for (const std::string& d : kept.CurrentDocuments(
             [](const UStringRef<UTF8>&, bool) { return true; }, nullptr, Instant::Now()))
      scriptListed = scriptListed || d.find("<ActionScript>") != std::string::npos;
    EXPECT_EQ(scriptListed, c.scriptKept);
  }
}

}  // namespace

}  // namespace orv::agent_ui
