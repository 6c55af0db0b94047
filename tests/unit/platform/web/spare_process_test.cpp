#include "platform/web/spare_process.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vantor_desktop::platform {
namespace {

using namespace std::chrono_literals;
using Action = SpareProcess::Action;
using Clock = SpareProcess::Clock;
const auto t0 = Clock::time_point{} + 100s;
constexpr auto kPatience = 2000ms;

TEST(SpareProcess, TheAddressIsTheRootOfAnHttpOrHttpsOrigin) {
  const struct {
    const char* site;
    std::optional<std::string> address;
  } rows[] = {
      {"https://halvex.ai", "https://halvex.ai/"},
      {"https://HALVEX.ai/chat?x=1#top", "https://halvex.ai/"},
      {"http://127.0.0.1:8123/bench", "http://127.0.0.1:8123/"},
      {"https://halvex.ai:443/", "https://halvex.ai/"},
      {"https://user:secret@halvex.ai/", "https://halvex.ai/"},
      // Nothing else is ever readied for: local pages above all.
      {"vantor://app/index.html", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"data:text/html,hi", std::nullopt},
      {"about:blank", std::nullopt},
      {"halvex.ai", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(spare_process_address(row.site), row.address) << row.site;
}

TEST(SpareProcess, ANavigationGoesToTheSiteOnItsSchemeAndHost) {
  const std::string address = "https://halvex.ai/";
  EXPECT_TRUE(goes_to_site(address, "https://halvex.ai"));
  EXPECT_TRUE(goes_to_site(address, "https://halvex.ai:443/chat/1?q#f"));
  EXPECT_FALSE(goes_to_site(address, "http://halvex.ai/"));
  EXPECT_FALSE(goes_to_site(address, "https://halvex.ai.example.com/"));
  EXPECT_FALSE(goes_to_site(address, "https://www.halvex.ai/"));
  EXPECT_FALSE(goes_to_site(address, "vantor://app/index.html"));
  EXPECT_FALSE(goes_to_site(address, "not a url"));
  EXPECT_TRUE(goes_to_site("http://127.0.0.1:8123/", "http://127.0.0.1:8123/bench"));
}

// One event of the views, at a time after t0, and what it must ask for.
struct Step {
  const char* event;
  std::chrono::milliseconds at;
  Action expected;
};

Action send(SpareProcess& s, const std::string& event, Clock::time_point now) {
  if (event == "loaded") return s.loaded(now);
  if (event == "failed") return s.view_failed();
  if (event == "committed") return s.committed(now);
  if (event == "to site") return s.navigation(true, now);
  if (event == "elsewhere") return s.navigation(false, now);
  if (event == "started") return s.load_started(now);
  if (event == "finished") return s.load_finished();
  if (event == "gone") return s.view_gone();
  if (event == "expired") {
    EXPECT_TRUE(s.deadline() && *s.deadline() <= now) << "nothing was due by then";
    return s.expired();
  }
  ADD_FAILURE() << "no event " << event;
  return Action::None;
}

// Sends the events in order; afterwards the process has been taken or let go of.
void run(const std::vector<Step>& steps) {
  SpareProcess s(kPatience);
  for (const auto& step : steps)
    EXPECT_EQ(send(s, step.event, t0 + step.at), step.expected) << step.event << " at +" << step.at.count() << " ms";
  EXPECT_TRUE(s.ended());
  EXPECT_FALSE(s.deadline());
}

TEST(SpareProcess, TheViewsNavigationTakesTheSpareAndNothingIsLetGoOf) {
  // The hidden view closes as soon as its document has loaded; the start page forwards well
  // after that, and the forward's load starts at once in the process that was up.
  run({{"committed", 100ms, Action::None},
       {"loaded", 600ms, Action::CloseView},
       {"elsewhere", 700ms, Action::None},  // a navigation that is not the site's leaves it waiting
       {"to site", 1200ms, Action::None},
       {"started", 1240ms, Action::None}});
}

TEST(SpareProcess, ASpareThatMayHaveBeenMissedIsLetGoOfOnceTheSiteHasLoaded) {
  // Decided right after the close: the engine may not have been keeping the process yet.
  run({{"loaded", 600ms, Action::CloseView},
       {"to site", 650ms, Action::None},
       {"started", 690ms, Action::None},
       {"finished", 900ms, Action::LetGo}});
  // Its load started late: the navigation got a process of its own.
  run({{"loaded", 600ms, Action::CloseView},
       {"to site", 1200ms, Action::None},
       {"started", 1800ms, Action::None},
       {"finished", 2000ms, Action::LetGo}});
  // The site's load never ends: the spare goes anyway.
  run({{"loaded", 600ms, Action::CloseView},
       {"to site", 700ms, Action::None},
       {"started", 1000ms, Action::None},
       {"expired", 10'700ms, Action::LetGo}});
}

TEST(SpareProcess, ANavigationBeforeTheProcessIsReadyDiscardsTheHiddenView) {
  run({{"committed", 100ms, Action::None},
       {"to site", 300ms, Action::DiscardView},
       {"started", 340ms, Action::None},
       {"loaded", 600ms, Action::None}});
  // A hidden view whose process ended leaves nothing either.
  run({{"failed", 200ms, Action::DiscardView}, {"loaded", 600ms, Action::None}});
}

TEST(SpareProcess, ASiteThatDoesNotAnswerOrAViewThatGoesAwayLeavesNoSpare) {
  // The start page waits for a site that hangs, or has given up on one that is unreachable.
  run({{"committed", 100ms, Action::None},
       {"loaded", 600ms, Action::CloseView},
       {"expired", 2100ms, Action::LetGo}});
  // The patience runs out before the hidden view has loaded.
  run({{"committed", 100ms, Action::None}, {"expired", 2100ms, Action::DiscardView}});
  // The view goes away.
  run({{"loaded", 600ms, Action::CloseView}, {"gone", 700ms, Action::LetGo}});
  run({{"gone", 300ms, Action::DiscardView}});
}

TEST(SpareProcess, OnlyTheFirstCommitStartsThePatienceAndEventsAfterTheEndAskForNothing) {
  SpareProcess s(kPatience);
  EXPECT_FALSE(s.deadline());
  s.committed(t0);
  s.committed(t0 + 1500ms);
  ASSERT_TRUE(s.deadline());
  EXPECT_EQ(*s.deadline(), t0 + kPatience);
  EXPECT_EQ(s.loaded(t0 + 500ms), Action::CloseView);
  EXPECT_EQ(s.navigation(true, t0 + 1100ms), Action::None);
  EXPECT_EQ(*s.deadline(), t0 + 1100ms + SpareProcess::kBackstop);
  EXPECT_EQ(s.load_started(t0 + 1120ms), Action::None);
  ASSERT_TRUE(s.ended());
  for (auto event : std::vector<std::function<Action()>>{
           [&] { return s.loaded(t0 + 2s); }, [&] { return s.view_failed(); }, [&] { return s.committed(t0 + 2s); },
           [&] { return s.navigation(true, t0 + 2s); }, [&] { return s.load_started(t0 + 2s); },
           [&] { return s.load_finished(); }, [&] { return s.view_gone(); }, [&] { return s.expired(); }})
    EXPECT_EQ(event(), Action::None);
}

}  // namespace
}  // namespace vantor_desktop::platform
