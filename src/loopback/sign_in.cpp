#include "loopback/sign_in.h"

#include <cerrno>
#include <system_error>
#include <thread>

#include "loopback/sign_in_page.h"
#include "main/chat_url.h"
#include "main/navigation.h"
#include "platform/core/crypto.h"
#include "platform/core/fatal.h"
#include "platform/desktop/opener.h"

namespace vantor_desktop {

namespace {

using platform::AcceptStatus;

std::string new_sign_in_state() {
  std::array<uint8_t, 16> bytes;
  platform::fill_random(bytes.data(), bytes.size());
  return sign_in_state_from_bytes(bytes);
}

std::shared_ptr<const SignInHost> application_host(platform::App& app) {
  auto host = std::make_shared<SignInHost>();
  host->pending = &app.state<PendingSignIn>();
  host->chat_url = chat_url();
  host->open_in_browser = [&app](const std::string& url, std::function<void(platform::Status)> done) {
    auto* opener = app.service<platform::Opener>();
    if (!opener) {
      done(platform::make_error("no opener service"));
      return;
    }
    opener->open_url(url, std::move(done));
  };
  host->finish = [&app](std::string url) {
    app.post_to_ui([&app, url = std::move(url)] { finish_sign_in(app, url); });
  };
  host->print = [](std::string_view line) { platform::print_line(line); };
  return host;
}

// Answers the one connection and gives what its request brought.
std::optional<SignInReply> serve_connection(platform::TcpConnection connection, const ListenerLimits& limits) {
  using std::chrono::milliseconds;
  const auto deadline = std::chrono::steady_clock::now() + limits.request_deadline;
  connection.set_timeouts(limits.io_timeout, limits.io_timeout);
  connection.set_blocking();
  // Each read waits for the read time-out or what is left of the deadline, whichever is less.
  bool late = false;
  LineReader reader(
      [&](char* buffer, size_t size) -> ssize_t {
        const auto left = std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= milliseconds::zero()) {
          late = true;
          return -1;
        }
        const bool bound_by_deadline = left < limits.io_timeout;
        connection.set_timeouts(bound_by_deadline ? left : limits.io_timeout, limits.io_timeout);
        const ssize_t n = connection.read_some(buffer, size);
        if (n < 0 && bound_by_deadline && (errno == EAGAIN || errno == EWOULDBLOCK)) late = true;
        return n;
      },
      limits.line_buffer, limits.max_line);
  std::optional<SignInReply> reply = read_sign_in_request(reader, limits.max_header_lines);
  // A request that was not over by its deadline did not complete, whatever its first line said.
  if (late) reply.reset();
  // A failed send stops sending; the attempt ends the same way.
  (void)connection.send_all(sign_in_response(reply.has_value()));
  connection.shutdown_write();
  return reply;
}

}  // namespace

void start_sign_in(platform::App& app) { start_sign_in_with(application_host(app)); }

void start_sign_in_with(std::shared_ptr<const SignInHost> host, ListenerLimits limits) {
  std::string state = new_sign_in_state();
  auto listener = platform::TcpListener::bind_loopback();
  if (!listener) {
    host->print("[auth] could not open a loopback port: " + listener.error());
    return;
  }
  const uint16_t port = listener->port();

  // The thread runs before the state is pending and the browser is asked after, so the
  // browser can never reach a listener whose state is not yet recorded.
  try {
    std::thread(run_loopback_listener, SignInAttempt{host, state, std::move(listener.value()), limits}).detach();
  } catch (const std::system_error&) {
    platform::fatal("the sign-in listener's thread could not be started");
  }
  host->pending->state.set(state);

  // The answer may come a while later, from the desktop's portal; a newer attempt may have
  // begun by then, and its state is not this attempt's to forget.
  host->open_in_browser(sign_in_link(host->chat_url, state, port), [host, state](platform::Status opened) {
    if (opened) return;
    host->print("[auth] could not open the browser: " + opened.error());
    host->pending->state.with([&](std::optional<std::string>& pending) {
      if (pending == state) pending.reset();
    });
  });
}

void run_loopback_listener(SignInAttempt attempt) {
  const auto start = std::chrono::steady_clock::now();
  std::optional<SignInReply> reply;
  for (;;) {
    if (std::chrono::steady_clock::now() - start > attempt.limits.life) break;
    platform::AcceptResult accepted = attempt.listener.try_accept();
    if (accepted.status == AcceptStatus::Interrupted) continue;
    if (accepted.status == AcceptStatus::NothingWaiting) {
      std::this_thread::sleep_for(attempt.limits.accept_pause);
      continue;
    }
    // Only the first connection is ever served.
    if (accepted.status == AcceptStatus::Accepted)
      reply = serve_connection(std::move(*accepted.connection), attempt.limits);
    break;
  }
  sign_in_reply_handler(attempt, std::move(reply));
  // The listener closes with the attempt.
}

void sign_in_reply_handler(const SignInAttempt& attempt, std::optional<SignInReply> reply) {
  const SignInHost& host = *attempt.host;
  // An older attempt's end never clears a newer attempt's state.
  const bool was_pending = host.pending->state.with([&](std::optional<std::string>& pending) {
    if (pending != attempt.state) return false;
    pending.reset();
    return true;
  });
  if (!reply) return;
  // The state is compared in constant time: a local program that guesses at it learns nothing
  // from how long the answer took.
  if (was_pending && platform::constant_time_equal(reply->state, attempt.state)) {
    host.finish(completion_link(host.chat_url, reply->token));
  } else {
    host.print("[auth] ignoring a sign-in reply that was not asked for");
  }
}

void finish_sign_in(platform::App& app, const std::string& url) { open_in_view(app, url); }

}  // namespace vantor_desktop
