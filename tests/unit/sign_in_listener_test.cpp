// The browser sign-in's one-shot listener against real TCP clients on 127.0.0.1, with short
// time limits, and its pending-state rules.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include "loopback/sign_in.h"
#include "sign_in_test_support.h"

namespace vantor_desktop {
namespace {

using namespace std::chrono_literals;

const std::string kChat = "https://chat.test";
const std::string kSignedIn = "<h1>You're signed in</h1>";
const std::string kNotCompleted = "<h1>That didn't complete</h1>";
const std::string kIgnored = "[auth] ignoring a sign-in reply that was not asked for";

// What the sign-in told the application. Each test's record outlives it on purpose: listener
// threads are detached and may still report after a failed expectation.
struct Record {
  PendingSignIn pending;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> opened, finished, printed;
  bool browser_fails = false;
  // The browser's answers are kept, to be given later by the test, as a portal gives them.
  bool browser_answers_later = false;
  std::vector<std::function<void(platform::Status)>> answers;

  std::shared_ptr<const SignInHost> host() {
    auto host = std::make_shared<SignInHost>();
    host->pending = &pending;
    host->chat_url = kChat;
    host->open_in_browser = [this](const std::string& url, std::function<void(platform::Status)> done) {
      add(opened, url);
      if (browser_answers_later) return answers.push_back(std::move(done));
      done(browser_fails ? platform::Status(platform::make_error("no browser here")) : platform::Ok{});
    };
    host->finish = [this](std::string url) { add(finished, url); };
    host->print = [this](std::string_view line) { add(printed, std::string(line)); };
    return host;
  }
  void add(std::vector<std::string>& list, std::string item) {
    std::lock_guard lock(mutex);
    list.push_back(std::move(item));
    changed.notify_all();
  }
  std::vector<std::string> get(const std::vector<std::string>& list) {
    std::lock_guard lock(mutex);
    return list;
  }
  // Waits until the list holds `count` items.
  bool wait_for(const std::vector<std::string>& list, size_t count, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return list.size() >= count; });
  }
};

ListenerLimits quick_limits() {
  ListenerLimits limits;
  limits.life = 10s;
  limits.accept_pause = 20ms;
  limits.io_timeout = 2s;
  return limits;
}

struct Attempt {
  std::string state;
  uint16_t port = 0;
};

// Starts an attempt and reads its state and port back from the link the browser was given.
Attempt start(Record& record, ListenerLimits limits = quick_limits()) {
  const size_t before = record.get(record.opened).size();
  start_sign_in_with(record.host(), limits);
  auto opened = record.get(record.opened);
  EXPECT_EQ(opened.size(), before + 1);
  if (opened.size() != before + 1) return {};
  static const std::regex link("https://chat\\.test/auth/link\\?provider=google&state=([0-9a-f]{32})&port=([0-9]+)");
  std::smatch match;
  EXPECT_TRUE(std::regex_match(opened.back(), match, link)) << opened.back();
  if (match.empty()) return {};
  return {match[1], static_cast<uint16_t>(std::stoi(match[2]))};
}

int connect_to(uint16_t port, const char* address = "127.0.0.1") {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, address, &to.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  timeval limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  return fd;
}

// Sends the request as a browser would (without closing its side) and reads the answer to
// its end. The listener may stop reading early; what it already answered is still read.
std::string ask(uint16_t port, const std::string& request) {
  int fd = connect_to(port);
  if (fd < 0) return "(refused)";
  for (size_t sent = 0; sent < request.size();) {
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
  close(fd);
  return answer;
}

std::string replace_state(std::string text, const std::string& state) {
  for (size_t at; (at = text.find("{state}")) != std::string::npos;) text.replace(at, 7, state);
  return text;
}

// Waits until the attempt's listener has closed, which it does after it has reported.
bool ended(uint16_t port) {
  for (int i = 0; i < 500; ++i) {
    int fd = connect_to(port);
    if (fd < 0) return true;
    close(fd);
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(SignInListener, AnswersOneRequestAndSignsInOnlyWithThePendingState) {
  const std::string tail = " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
  const struct {
    const char* name;
    std::string request;  // {state} stands for the attempt's state
    bool signed_in_page;
    std::string finished;  // the completion link, or empty when nothing is loaded
    bool ignored = false;  // the "not asked for" message
  } cases[] = {
      {"happy path", "GET /callback?token=abc-123&state={state}" + tail, true, kChat + "/auth/enter?token=abc-123"},
      {"plus and an escaped slash", "GET /callback?token=a+b%2Fc%C3%A9&state={state}" + tail, true,
       kChat + "/auth/enter?token=a%20b%2Fc%C3%A9"},
      {"repeated keys", "GET /callback?token=old&state=0&token=new&state={state}" + tail, true,
       kChat + "/auth/enter?token=new"},
      {"repeated keys, other order", "GET /callback?state=0&token=old&state={state}&token=new" + tail, true,
       kChat + "/auth/enter?token=new"},
      {"empty token", "GET /callback?token=&state={state}" + tail, false, ""},
      {"no state", "GET /callback?token=abc" + tail, false, ""},
      {"other path", "GET /favicon.ico" + tail, false, ""},
      {"POST", "POST /callback?token=abc&state={state}" + tail, false, ""},
      {"lower-case get", "get /callback?token=abc&state={state}" + tail, false, ""},
      {"a state that is not pending", "GET /callback?token=abc&state=00000000000040008000000000000000" + tail, true,
       "", true},
      {"the state in capitals", "GET /callback?token=abc&state={STATE}" + tail, true, "", true},
      {"a 1 MiB request line", "GET /callback?token=" + std::string(1 << 20, 'a') + "&state={state}" + tail, false,
       ""},
      {"a 1 MiB header line", "GET /callback?token=abc&state={state} HTTP/1.1\r\nX: " + std::string(1 << 20, 'h') +
                                  "\r\n\r\n",
       false, ""},
      {"101 header lines", "GET /callback?token=abc&state={state} HTTP/1.1\r\n" + test::header_lines(101) + "\r\n", false, ""},
  };
  for (const auto& c : cases) {
    auto* record = new Record;
    const Attempt attempt = start(*record);
    ASSERT_NE(attempt.port, 0) << c.name;
    EXPECT_EQ(record->pending.state.get(), attempt.state) << c.name;
    std::string upper = attempt.state;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    std::string request = replace_state(c.request, attempt.state);
    if (size_t at = request.find("{STATE}"); at != std::string::npos) request.replace(at, 7, upper);

    const std::string answer = ask(attempt.port, request);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << c.name;
    EXPECT_NE(answer.find(c.signed_in_page ? kSignedIn : kNotCompleted), std::string::npos) << c.name;
    ASSERT_TRUE(ended(attempt.port)) << c.name;
    EXPECT_EQ(record->pending.state.get(), std::nullopt) << c.name;
    if (!c.finished.empty()) {
      EXPECT_TRUE(record->wait_for(record->finished, 1));
    }
    EXPECT_EQ(record->get(record->finished),
              c.finished.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.finished})
        << c.name;
    EXPECT_EQ(record->get(record->printed), c.ignored ? std::vector<std::string>{kIgnored} : std::vector<std::string>{})
        << c.name;
  }
}

TEST(SignInListener, ListensOn127001OnlyWithAFreshStateEachTime) {
  auto* record = new Record;
  const Attempt first = start(*record), second = start(*record);
  EXPECT_NE(first.state, second.state);
  EXPECT_NE(first.port, second.port);
  for (const Attempt& a : {first, second}) {
    EXPECT_EQ(a.state[12], '4');
    EXPECT_NE(std::string("89ab").find(a.state[16]), std::string::npos);
    // The rest of the loopback network is not this listener's address.
    EXPECT_EQ(connect_to(a.port, "127.0.0.2"), -1);
  }
  // Clean up: each listener answers and ends.
  for (const Attempt& a : {first, second}) ask(a.port, "GET / HTTP/1.1\r\n\r\n");
  for (const Attempt& a : {first, second}) EXPECT_TRUE(ended(a.port));
}

TEST(SignInListener, OnlyTheNewestAttemptIsPending) {
  auto* record = new Record;
  const Attempt first = start(*record), second = start(*record);
  EXPECT_EQ(record->pending.state.get(), second.state);
  // The first attempt's reply is ignored and leaves the second one pending.
  ask(first.port, "GET /callback?token=one&state=" + first.state + " HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(ended(first.port));
  EXPECT_EQ(record->get(record->printed), std::vector<std::string>{kIgnored});
  EXPECT_EQ(record->pending.state.get(), second.state);
  // The second one signs in.
  ask(second.port, "GET /callback?token=two&state=" + second.state + " HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(record->wait_for(record->finished, 1));
  EXPECT_EQ(record->get(record->finished), std::vector<std::string>{kChat + "/auth/enter?token=two"});
  EXPECT_EQ(record->pending.state.get(), std::nullopt);
}

TEST(SignInListener, AnOlderAttemptsTimeOutLeavesTheNewerOnePending) {
  auto* record = new Record;
  ListenerLimits short_life = quick_limits();
  short_life.life = 300ms;
  const Attempt first = start(*record, short_life), second = start(*record);
  // Past the first one's life before anything connects, so that no probe is ever served.
  std::this_thread::sleep_for(600ms);
  ASSERT_TRUE(ended(first.port));
  EXPECT_EQ(record->pending.state.get(), second.state);
  EXPECT_TRUE(record->get(record->printed).empty());
  // An attempt that times out while pending clears its own state, silently.
  auto* alone = new Record;
  const Attempt lonely = start(*alone, short_life);
  std::this_thread::sleep_for(600ms);
  ASSERT_TRUE(ended(lonely.port));
  EXPECT_EQ(alone->pending.state.get(), std::nullopt);
  EXPECT_TRUE(alone->get(alone->printed).empty());
  ask(second.port, "GET / HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(ended(second.port));
}

TEST(SignInListener, APeerThatSendsNothingGetsThePageAfterTheTimeOuts) {
  auto* record = new Record;
  ListenerLimits limits = quick_limits();
  limits.io_timeout = 200ms;
  const Attempt attempt = start(*record, limits);
  const auto before = std::chrono::steady_clock::now();
  const std::string answer = ask(attempt.port, "");
  // One time-out for the request line, one for the headers.
  EXPECT_GE(std::chrono::steady_clock::now() - before, 400ms);
  EXPECT_NE(answer.find(kNotCompleted), std::string::npos);
  ASSERT_TRUE(ended(attempt.port));
  EXPECT_EQ(record->pending.state.get(), std::nullopt);
  EXPECT_TRUE(record->get(record->printed).empty());
}

// Sends `head` and then `drip` every 100 ms, as a peer that never quite finishes its request,
// until the listener answers or `give_up` has passed. What it answered, and when.
std::pair<std::string, std::chrono::steady_clock::duration> trickle(uint16_t port, const std::string& head,
                                                                     const std::string& drip,
                                                                     std::chrono::milliseconds give_up) {
  const auto began = std::chrono::steady_clock::now();
  int fd = connect_to(port);
  if (fd < 0) return {"(refused)", {}};
  (void)send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  while (std::chrono::steady_clock::now() - began < give_up) {
    std::this_thread::sleep_for(100ms);
    ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      answer.append(buffer, static_cast<size_t>(n));
      for (; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
      break;
    }
    if (n == 0 || send(fd, drip.data(), drip.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(drip.size())) break;
  }
  close(fd);
  return {answer, std::chrono::steady_clock::now() - began};
}

TEST(SignInListener, APeerThatTricklesItsRequestIsAnsweredAtTheDeadline) {
  const struct {
    const char* name;
    std::string head;  // {state} stands for the attempt's state
    std::string drip;
  } cases[] = {
      {"a byte a time in the request line", "GET /callback?token=abc&state={state}&x=", "a"},
      // The request line alone would sign in; a request that is not over in time does not.
      {"a byte a time in a header", "GET /callback?token=abc&state={state} HTTP/1.1\r\nX-Slow: ", "a"},
      {"a header line a time", "GET /callback?token=abc&state={state} HTTP/1.1\r\n", "X-Slow: a\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* record = new Record;
    ListenerLimits limits = quick_limits();
    limits.request_deadline = 600ms;
    const Attempt attempt = start(*record, limits);
    ASSERT_NE(attempt.port, 0);
    std::string head = replace_state(c.head, attempt.state);
    // Each byte comes well within the read time-out, so only the deadline ends the request;
    // a peer adding whole header lines is held to the same deadline.
    auto [answer, took] = trickle(attempt.port, head, c.drip, 8s);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find(kNotCompleted), std::string::npos) << answer;
    EXPECT_GE(took, 600ms);
    // The attempt ended without a reply, as any failed request ends it: nothing is loaded,
    // nothing pending, and the one-shot listener takes no second request.
    ASSERT_TRUE(ended(attempt.port));
    EXPECT_EQ(record->pending.state.get(), std::nullopt);
    EXPECT_TRUE(record->get(record->finished).empty());
    EXPECT_TRUE(record->get(record->printed).empty());
    EXPECT_EQ(ask(attempt.port, "GET /callback?token=t&state=" + attempt.state + " HTTP/1.1\r\n\r\n"), "(refused)");
  }
}

TEST(SignInListener, ABrowserThatCannotBeOpenedLeavesNothingPendingButTheListenerAnswersOnce) {
  auto* record = new Record;
  record->browser_fails = true;
  const Attempt attempt = start(*record);
  EXPECT_EQ(record->get(record->printed), std::vector<std::string>{"[auth] could not open the browser: no browser here"});
  EXPECT_EQ(record->pending.state.get(), std::nullopt);
  const std::string answer = ask(attempt.port, "GET /callback?token=t&state=" + attempt.state + " HTTP/1.1\r\n\r\n");
  EXPECT_NE(answer.find(kSignedIn), std::string::npos);
  ASSERT_TRUE(ended(attempt.port));
  EXPECT_EQ(record->get(record->printed)[1], kIgnored);
  EXPECT_TRUE(record->get(record->finished).empty());

  // A refusal that comes after a newer attempt has begun forgets only its own attempt's state.
  auto* late = new Record;
  late->browser_answers_later = true;
  const Attempt older = start(*late), newer = start(*late);
  ASSERT_EQ(late->answers.size(), 2u);
  late->answers[0](platform::make_error("no browser here"));
  EXPECT_EQ(late->get(late->printed), std::vector<std::string>{"[auth] could not open the browser: no browser here"});
  EXPECT_EQ(late->pending.state.get(), newer.state);
  late->answers[1](platform::make_error("no browser here"));
  EXPECT_EQ(late->pending.state.get(), std::nullopt);
  for (const Attempt& a : {older, newer}) ask(a.port, "GET / HTTP/1.1\r\n\r\n");
  for (const Attempt& a : {older, newer}) EXPECT_TRUE(ended(a.port));
}

}  // namespace
}  // namespace vantor_desktop
