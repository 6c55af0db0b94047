/*
 * Unit tests pin the update rules as plain functions of their inputs: which kind of offer a check
 * makes, when its dialog waits, how release notes are appended, when download progress is shown,
 * and the exact dialog texts. Each case feeds fixed values to one free function or to a fresh
 * DownloadTooltip and compares the result, so no state passes between cases.
 */
#include "updates/update_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace vantor_desktop::updates {
namespace {

// Read the table row by row: a declined version is skipped unless the check is manual, and an
// unknown install mode turns an offer into DownloadPage even when automatic is set.
TEST(UpdateOffer, DecisionByDeclinedModeKindAndSetting) {
  struct Case {
    bool not_declined, manual, unknown, automatic;
    OfferKind want;
  };
  using enum OfferKind;
  for (const Case& c : {
           Case{true, false, false, false, Ask},
           Case{true, false, false, true, Automatic},
           Case{true, false, true, true, DownloadPage},
           Case{true, true, true, false, DownloadPage},
           Case{false, false, false, true, Skip},
           Case{false, false, true, false, Skip},
           // A manual check offers a declined version again.
           Case{false, true, false, false, Ask},
           Case{false, true, false, true, Automatic},
       }) {
    // Prints the four flags so a failing row can be told apart from the others.
    SCOPED_TRACE(testing::Message() << c.not_declined << c.manual << c.unknown << c.automatic);
    EXPECT_EQ(decide_offer(c.not_declined, c.manual, c.unknown, c.automatic), c.want);
  }
}

// Ask and DownloadPage wait only when both flags are false; Automatic and Skip do not wait even
// then.
TEST(UpdateOffer, OnlyAQuietCheckDefersADialogAndOnlyWhileTheWindowIsHidden) {
  using enum OfferKind;
  EXPECT_TRUE(defer_offer(Ask, false, false));
  EXPECT_TRUE(defer_offer(DownloadPage, false, false));
  EXPECT_FALSE(defer_offer(Ask, false, true));
  EXPECT_FALSE(defer_offer(Ask, true, false));
  EXPECT_FALSE(defer_offer(Automatic, false, false));
  EXPECT_FALSE(defer_offer(Skip, false, false));
}

// The cut counts code points: 400 two-byte characters (800 bytes) pass unchanged, and one more 'x'
// makes 401 and gets the ellipsis after the 400th. A non-breaking space counts as white space, so
// the third case yields nothing.
TEST(ReleaseNotesSuffix, TrimmedAndCutAfter400CodePoints) {
  const std::string e_acute = "\xC3\xA9";  // two bytes, one code point
  std::string four_hundred_wide;
  for (int i = 0; i < 400; ++i) four_hundred_wide += e_acute;
  struct Case {
    const char* name;
    std::optional<std::string> notes;
    std::string want;
  };
  for (const Case& c : {
           Case{"none", std::nullopt, ""},
           Case{"empty", std::string(), ""},
           Case{"only white space", std::string(" \n\t\u00a0 "), ""},
           Case{"trimmed", std::string("  Faster start.\n"), "\n\nWhat's new:\nFaster start."},
           Case{"exactly 400", std::string(400, 'a'), "\n\nWhat's new:\n" + std::string(400, 'a')},
           Case{"401 gets the ellipsis", std::string(401, 'a'), "\n\nWhat's new:\n" + std::string(400, 'a') + "…"},
           Case{"400 two-byte characters", four_hundred_wide, "\n\nWhat's new:\n" + four_hundred_wide},
           Case{"cut counts characters, not bytes", four_hundred_wide + "x",
                "\n\nWhat's new:\n" + four_hundred_wide + "…"},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(release_notes_suffix(c.notes), c.want);
  }
}

// Totals are cumulative and percentages round down. For a total of 1000 and chunks 1, 1, 8, 990,
// the running sums 1, 2, 10, 1000 give 0%, 0% (unchanged, so not shown), 1%, 100%. For a total of
// 3, the sums 1, 2, 3 give 33%, 66%, 100%.
TEST(DownloadTooltip, PercentagesOnlyWithAUsableTotalAndOnlyWhenTheyChange) {
  struct Case {
    const char* name;
    std::optional<uint64_t> total;
    std::vector<uint64_t> chunks;
    std::vector<std::string> shown;
  };
  // Every shown tooltip starts with this prefix.
  const std::string p = std::string(DownloadTooltip::kDownloading) + ", ";
  for (const Case& c : {
           Case{"no total", std::nullopt, {10, 10, 10}, {}},
           Case{"a total of zero", 0, {10, 10}, {}},
           Case{"first chunk shows 0%", 1000, {1, 1, 8, 990}, {p + "0%", p + "1%", p + "100%"}},
           Case{"more than announced shows 100% once", 20, {10, 10, 10, 10}, {p + "50%", p + "100%"}},
           Case{"whole-number steps", 3, {1, 1, 1}, {p + "33%", p + "66%", p + "100%"}},
       }) {
    SCOPED_TRACE(c.name);
    // A fresh tooltip for each case, so the last shown percentage of one case cannot hide the
    // first of the next.
    DownloadTooltip tooltip;
    std::vector<std::string> shown;
    for (uint64_t chunk : c.chunks)
      if (auto text = tooltip.on_chunk(chunk, c.total)) shown.push_back(*text);
    EXPECT_EQ(shown, c.shown);
  }
}

// download_failed_text and install_failed_text add "/download" to the site they are given; an
// empty notes suffix adds nothing to ask_text.
TEST(UpdateTexts, DialogTextsWithTheirValues) {
  EXPECT_EQ(offer_title("0.3.0"), "Vantor 0.3.0 is available");
  EXPECT_EQ(ask_text("0.2.0", ""), "You have 0.2.0. Download and install the update now?");
  EXPECT_EQ(download_page_text("0.2.0", "halvex.ai", "\n\nWhat's new:\nx"),
            "You have 0.2.0. This copy of Vantor was not installed with the installer, so it cannot replace itself — "
            "download the new version from halvex.ai.\n\nWhat's new:\nx");
  EXPECT_EQ(check_failed_text("halvex.ai"),
            "Vantor could not reach halvex.ai. Check your internet connection and try again.");
  EXPECT_EQ(download_failed_text("halvex.ai"),
            "Nothing was changed. Vantor will try again later, or you can download the new version from "
            "halvex.ai/download.");
  EXPECT_EQ(install_failed_text("0.3.0", "halvex.ai"),
            "Vantor 0.3.0 was downloaded but could not be installed. Your current version still works; you can "
            "install the new one from halvex.ai/download.");
}

}  // namespace
}  // namespace vantor_desktop::updates
