// The browser sign-in: a random state, a one-shot HTTP listener on 127.0.0.1 and the sign-in
// link opened in the desktop's default browser; the browser's reply completes the sign-in in
// the chat view when its state is the pending one.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "loopback/sign_in_request.h"
#include "main/states.h"
#include "platform/core/app.h"
#include "platform/core/result.h"
#include "platform/net/tcp.h"

namespace vantor_desktop {

// The limits of one attempt's listener. Tests pass shorter time limits.
struct ListenerLimits {
  std::chrono::milliseconds life{190'000};       // no connection after this: the attempt ends
  std::chrono::milliseconds accept_pause{80};    // between two tries to accept
  std::chrono::milliseconds io_timeout{5'000};   // each read and each write of the connection
  // The whole request, from the accept: a peer that trickles a byte now and then does not
  // hold the attempt past this. A request not read by then is answered as incomplete.
  std::chrono::milliseconds request_deadline{10'000};
  size_t line_buffer = 8192;
  size_t max_line = 8192;                        // the request line and each header line
  size_t max_header_lines = 100;
};

// What the attempts of a sign-in report to. The application's host holds its PendingSignIn,
// its chat URL, the opener service, the UI thread and standard error.
struct SignInHost {
  PendingSignIn* pending = nullptr;
  std::string chat_url;
  // Asks the desktop's browser to open the link; `done` is told once whether it did, maybe
  // later and on another thread.
  std::function<void(const std::string& url, std::function<void(platform::Status)> done)> open_in_browser;
  // Queues finish_sign_in with the completion link on the UI thread.
  std::function<void(std::string url)> finish;
  // Writes one line to standard error.
  std::function<void(std::string_view line)> print;
};

// What the listener thread owns.
struct SignInAttempt {
  std::shared_ptr<const SignInHost> host;
  std::string state;
  platform::TcpListener listener;
  ListenerLimits limits;
};

// Starts a sign-in in the desktop's default browser; called on the UI thread by the
// navigation handlers. Failures are printed.
void start_sign_in(platform::App& app);
// The same with any host and limits.
void start_sign_in_with(std::shared_ptr<const SignInHost> host, ListenerLimits limits = {});

// The listener thread's body: waits for one connection, answers it, reports the reply.
void run_loopback_listener(SignInAttempt attempt);

// Called once per attempt after its connection is closed, on the listener thread.
void sign_in_reply_handler(const SignInAttempt& attempt, std::optional<SignInReply> reply);

// Loads the completion link in the chat view and shows the main window; on the UI thread.
void finish_sign_in(platform::App& app, const std::string& url);

}  // namespace vantor_desktop
