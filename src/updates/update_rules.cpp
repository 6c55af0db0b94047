/*
 * Turns what a check found into an offer kind and into whether that offer waits, and builds every
 * text that the update dialogs and the tray show. The result of decide_offer feeds defer_offer.
 * release_notes_suffix supplies the tail of ask_text and download_page_text. One DownloadTooltip
 * is fed every chunk of one download, and it keeps the running byte total and the last percentage
 * it showed between calls.
 */
#include "updates/update_rules.h"

#include <algorithm>

#include "platform/core/text.h"

namespace vantor_desktop::updates {

OfferKind decide_offer(bool not_declined, bool manual, bool package_kind_unknown, bool automatic) {
  // The order matters: a declined version silences only quiet checks, and only after that does an
  // unknown package kind force the download page, so a manual check of a declined version still
  // gets an offer.
  if (!not_declined && !manual) return OfferKind::Skip;
  if (package_kind_unknown) return OfferKind::DownloadPage;
  return automatic ? OfferKind::Automatic : OfferKind::Ask;
}

bool defer_offer(OfferKind kind, bool manual, bool main_window_visible) {
  // Skip and Automatic never wait, even for a quiet check while the window is hidden.
  return !manual && (kind == OfferKind::DownloadPage || kind == OfferKind::Ask) && !main_window_visible;
}

std::string release_notes_suffix(const std::optional<std::string>& notes) {
  if (!notes) return {};
  std::string_view trimmed = platform::trim_unicode_space(*notes);
  if (trimmed.empty()) return {};
  // Count code points: a byte that is not a continuation byte starts one.
  size_t count = 0, cut = trimmed.size();
  for (size_t i = 0; i < trimmed.size(); ++i) {
    if ((static_cast<unsigned char>(trimmed[i]) & 0xC0) == 0x80) continue;
    // Meeting the 401st lead byte means 400 code points are in, and cutting at its index keeps
    // every continuation byte of the 400th. For example, with 401 two-byte characters, count
    // reaches 400 at i = 800, so cut = 800.
    if (count == kNotesLimit) {
      cut = i;
      break;
    }
    ++count;
  }
  std::string text(trimmed.substr(0, cut));
  if (cut < trimmed.size()) text += "…";
  return "\n\nWhat's new:\n" + text;
}

std::optional<std::string> DownloadTooltip::on_chunk(uint64_t length, std::optional<uint64_t> total) {
  downloaded_ += length;
  // Bytes are counted even without a usable total, so a later chunk that does carry one still gets
  // the right percentage.
  if (!total || *total == 0) return std::nullopt;
  // The percentage is capped at 100 when more arrives than the total says; 150 of 1000 bytes gives
  // 15.
  uint64_t percent = std::min<uint64_t>(downloaded_ * 100 / *total, 100);
  // last_percent_ starts at the largest value, so the first known percentage, even 0, is always
  // returned.
  if (percent == last_percent_) return std::nullopt;
  last_percent_ = percent;
  return std::string(kDownloading) + ", " + std::to_string(percent) + "%";
}

std::string offer_title(const std::string& version) { return "Vantor " + version + " is available"; }
std::string ready_title(const std::string& version) { return "Vantor " + version + " is ready"; }

std::string download_page_text(const std::string& current, const std::string& domain, const std::string& suffix) {
  return "You have " + current +
         ". This copy of Vantor was not installed with the installer, so it cannot replace itself — download the "
         "new version from " +
         domain + "." + suffix;
}

std::string ask_text(const std::string& current, const std::string& suffix) {
  return "You have " + current + ". Download and install the update now?" + suffix;
}

std::string check_failed_text(const std::string& domain) {
  return "Vantor could not reach " + domain + ". Check your internet connection and try again.";
}

std::string up_to_date_text(const std::string& current) { return "You have the latest version, " + current + "."; }

std::string download_failed_text(const std::string& domain) {
  return "Nothing was changed. Vantor will try again later, or you can download the new version from " + domain +
         "/download.";
}

std::string install_failed_text(const std::string& version, const std::string& domain) {
  return "Vantor " + version +
         " was downloaded but could not be installed. Your current version still works; you can install the new one "
         "from " +
         domain + "/download.";
}

std::string restart_menu_text(const std::string& version) { return "Restart to update to " + version; }

}  // namespace vantor_desktop::updates
