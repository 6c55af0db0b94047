#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/notify_rate_limit.h"

namespace vantor_desktop {
namespace {

using namespace std::chrono_literals;
using Verdict = NotifyRateLimit::Verdict;

TEST(NotifyRateLimit, BurstOfFiveInAnyTenSecondsPerView) {
  const auto t0 = NotifyRateLimit::Clock::time_point{} + 1000s;
  struct Call {
    std::chrono::milliseconds at;
    const char* view;
    Verdict expected;
  } calls[] = {
      {0ms, "code", Verdict::Show},
      {1ms, "code", Verdict::Show},
      {2ms, "code", Verdict::Show},
      {3ms, "code", Verdict::Show},
      {4000ms, "code", Verdict::Show},       // the fifth within the window
      {4001ms, "code", Verdict::DropFirst},  // the first drop of a run is reported
      {4002ms, "code", Verdict::Drop},
      {9999ms, "code", Verdict::Drop},        // the call at 0 ms is still within the window
      {5000ms, "code-2", Verdict::Show},      // another view has a burst of its own
      {10000ms, "code", Verdict::Show},       // the call at 0 ms has left the window
      {10000ms, "code", Verdict::DropFirst},  // drops never counted: only one place was free
      {10003ms, "code", Verdict::Show},       // 1, 2 and 3 ms have left too
      {10003ms, "code", Verdict::Show},
      {10003ms, "code", Verdict::Show},
      {10004ms, "code", Verdict::DropFirst},
      {30000ms, "code", Verdict::Show},  // after a quiet window, a whole new burst
      {30000ms, "code", Verdict::Show},
      {30000ms, "code", Verdict::Show},
      {30000ms, "code", Verdict::Show},
      {30000ms, "code", Verdict::Show},
      {30000ms, "code", Verdict::DropFirst},
      {30000ms, "code-2", Verdict::Show},
  };
  NotifyRateLimit limit;
  for (const auto& c : calls) {
    SCOPED_TRACE(std::string(c.view) + " at " + std::to_string(c.at.count()) + " ms");
    EXPECT_EQ(limit.admit(c.view, t0 + c.at), c.expected);
  }
}

}  // namespace
}  // namespace vantor_desktop
