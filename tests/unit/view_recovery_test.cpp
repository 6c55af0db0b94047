#include "main/view_recovery.h"

#include <gtest/gtest.h>

namespace vantor_desktop {
namespace {

using std::chrono::seconds;
using std::chrono::steady_clock;

TEST(ReloadLimit, ThreeReloadsWithinAMinuteThenNoneUntilTheOldestLeavesTheWindow) {
  const steady_clock::time_point t0{seconds(1000)};
  struct Step {
    int at;  // seconds after t0
    bool reloads;
  };
  std::vector<steady_clock::time_point> recent;
  for (const Step& s : {Step{0, true}, Step{1, true}, Step{30, true}, Step{31, false}, Step{59, false},
                        // The first reload is 60 s old now and no longer counts.
                        Step{60, true}, Step{61, true}, Step{62, false}, Step{90, true}, Step{200, true},
                        Step{200, true}, Step{200, true}, Step{200, false}}) {
    SCOPED_TRACE(s.at);
    EXPECT_EQ(take_reload(recent, t0 + seconds(s.at)), s.reloads);
    EXPECT_LE(recent.size(), kMaxReloadsPerView);
  }
}

TEST(ReloadLimit, ARefusedEndDoesNotCountAsAReload) {
  const steady_clock::time_point t0{seconds(5)};
  std::vector<steady_clock::time_point> recent;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(take_reload(recent, t0));
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(take_reload(recent, t0 + seconds(50)));
  // Refusals left no trace: a minute after the three, reloads are allowed again.
  EXPECT_TRUE(take_reload(recent, t0 + seconds(60)));
}

TEST(ReloadLimit, ReasonTexts) {
  EXPECT_STREQ(web_process_end_text(platform::WebProcessEnd::Crashed), "crashed");
  EXPECT_STREQ(web_process_end_text(platform::WebProcessEnd::MemoryLimit), "over its memory limit");
}

}  // namespace
}  // namespace vantor_desktop
