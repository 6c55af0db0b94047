// The self-update's decisions and texts, as plain functions: what to do with a release that a
// check found, the release-notes block of an offer, and the tray text while a package
// downloads.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace vantor_desktop::updates {

// What a check does with a newer release.
enum class OfferKind {
  Skip,          // say nothing
  DownloadPage,  // this copy cannot replace itself: point to the download page
  Ask,           // ask before downloading
  Automatic,     // download at once
};

// A quiet check keeps quiet about the declined version; a copy that no package installed can
// only be pointed at the download page; otherwise the setting decides.
OfferKind decide_offer(bool not_declined, bool manual, bool package_kind_unknown, bool automatic);

// Whether an offer waits until the main window is shown instead of appearing now: only a quiet
// check's dialogs wait, and only while the window is hidden.
bool defer_offer(OfferKind kind, bool manual, bool main_window_visible);

// Two line breaks, "What's new:", a line break and the trimmed notes, cut after 400 code
// points with "…" added; empty when there are no notes or they are only white space.
std::string release_notes_suffix(const std::optional<std::string>& notes);

inline constexpr size_t kNotesLimit = 400;

// The tray text for one download: the first text, then a percentage whenever the whole number
// changes while the total size is known and not zero.
class DownloadTooltip {
 public:
  static constexpr const char* kDownloading = "Vantor — downloading an update";

  // The new tooltip text after a chunk, or none when it stays as it is.
  std::optional<std::string> on_chunk(uint64_t length, std::optional<uint64_t> total);

 private:
  uint64_t downloaded_ = 0;
  uint64_t last_percent_ = std::numeric_limits<uint64_t>::max();
};

// The dialog texts that carry values.
std::string offer_title(const std::string& version);
std::string ready_title(const std::string& version);
std::string download_page_text(const std::string& current, const std::string& domain, const std::string& suffix);
std::string ask_text(const std::string& current, const std::string& suffix);
std::string check_failed_text(const std::string& domain);
std::string up_to_date_text(const std::string& current);
std::string download_failed_text(const std::string& domain);
std::string install_failed_text(const std::string& version, const std::string& domain);
std::string restart_menu_text(const std::string& version);

inline constexpr const char* kReadyText =
    "Restart Vantor to finish updating. It takes a few seconds, and your conversations are kept.\n\n"
    "Choose Later and the update is installed the next time you quit Vantor.";
inline constexpr const char* kCheckMenuText = "Check for updates…";

}  // namespace vantor_desktop::updates
