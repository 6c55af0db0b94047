// The life of a web process readied for a remote site ahead of a view's first navigation there
// (site_warmup.cpp): when the hidden view that readies it closes, and when the engine must be
// made to let go of the process because nothing took it.
//
// What the engine does, measured with WebKitGTK 2.50 on these machines:
// - A view that loads an empty document with an address on the site gets a process of the
//   site's. Once the view has closed, the engine keeps that process for the site and gives it
//   to the next navigation there, whichever view makes it. The process then takes about
//   40 ms to start that navigation's load, where a new, sandboxed one takes 0.4 s or more.
// - The engine takes a closed view's process into its keeping a moment after the view has
//   closed: a navigation decided up to about 150 ms after the close got a new process, and
//   the closed view's was either kept unused or ended.
// - The engine keeps an unused process for minutes. Clearing the memory cache of the client's
//   website data is the one public call that makes it let go.
// So a process taken by the view needs nothing more; every other outcome ends with the
// process let go of, and no spare is left at rest: not when the site is shown, not when the
// view's page waits for a site that does not answer, and not when it has given up on it.
//
// Without the toolkit: time is passed in, so that unit tests drive it as the views' signals
// do. Everything runs on the UI thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vantor_desktop::platform {

// The address the hidden view loads its empty document at: the root of `site_url`'s origin,
// for http and https addresses only (a local page or anything else is never readied for).
std::optional<std::string> spare_process_address(std::string_view site_url);
// Whether a navigation to `url` goes to the site that `address` (from spare_process_address)
// stands for: the same scheme and host.
bool goes_to_site(std::string_view address, std::string_view url);

class SpareProcess {
 public:
  using Clock = std::chrono::steady_clock;
  // After the hidden view has closed, the time in which the engine may not yet be keeping its
  // process: a navigation decided sooner may have missed it.
  static constexpr std::chrono::milliseconds kSettle{500};
  // A navigation whose load starts within this time of its decision went to a process that
  // was already running; a new one takes longer to launch.
  static constexpr std::chrono::milliseconds kReuse{250};
  // How long a navigation to the site may take to finish before the process is let go of
  // anyway.
  static constexpr std::chrono::seconds kBackstop{10};

  // What the caller does next.
  enum class Action {
    None,
    CloseView,    // close the hidden view the ordinary way: its process becomes the spare
    DiscardView,  // end the hidden view's process, then close the view: no spare
    LetGo,        // make the engine let go of the spare process
  };

  // `patience`: how long after the view's first page has committed the spare waits for the
  // view's navigation to the site.
  explicit SpareProcess(std::chrono::milliseconds patience) : patience_(patience) {}

  // The hidden view's load has finished.
  Action loaded(Clock::time_point now);
  // The hidden view's process ended before its load finished.
  Action view_failed();
  // The view that is to take the process committed a page (its first: the one that decides
  // whether it goes to the site).
  Action committed(Clock::time_point now);
  // That view's navigation was let through, to the site or elsewhere.
  Action navigation(bool to_site, Clock::time_point now);
  // That view's main frame started a load, or finished one (successfully or not).
  Action load_started(Clock::time_point now);
  Action load_finished();
  // That view went away.
  Action view_gone();
  // When the caller must call expired(), if at all.
  std::optional<Clock::time_point> deadline() const { return deadline_; }
  Action expired();

  // Nothing more to do: the process was taken or let go of.
  bool ended() const { return phase_ == Phase::Ended; }

 private:
  enum class Phase {
    Loading,    // the hidden view is loading its document
    Spare,      // it has closed; its process waits for the view's navigation to the site
    Forwarded,  // that navigation was decided; did it take the process?
    Ended,
  };
  // Ends everything, whatever is left: the hidden view's process or the spare.
  Action give_up();

  std::chrono::milliseconds patience_;
  Phase phase_ = Phase::Loading;
  Clock::time_point closed_at_{};
  Clock::time_point decided_at_{};
  bool settled_ = false;      // the navigation came after the spare had settled
  bool load_started_ = false;  // the navigation's load has started
  std::optional<Clock::time_point> deadline_;
};

}  // namespace vantor_desktop::platform
