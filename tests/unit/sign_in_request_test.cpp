// The pure parts of the browser sign-in: query decoding, the request line, bounded request
// reading, the token's encoding, the state and the response.
#include <gtest/gtest.h>

#include <algorithm>

#include "loopback/sign_in_page.h"
#include "loopback/sign_in_request.h"
#include "sign_in_test_support.h"

namespace vantor_desktop {
namespace {

// Two characters after a percent sign are decoded only when both are hex digits. Otherwise the
// percent is kept and scanning resumes at the next character, so %%41 gives %A. The result is then
// checked as UTF-8, and each invalid or cut-off sequence becomes the same three bytes, whether it
// came from an escape or was raw.
TEST(FormUrldecode, DecodesEscapesAndPlusAndKeepsBadEscapes) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"%41%7a", "Az"},                     // hexadecimal digits in either case
      {"%4", "%4"},                         // fewer than two characters after "%"
      {"%", "%"},
      {"ab%", "ab%"},
      {"%zz", "%zz"},                       // no hexadecimal digits
      {"%4g%41", "%4gA"},                   // the characters after a bad "%" are read normally
      {"%%41", "%A"},
      {"%C3%A9", "\xC3\xA9"},               // the two UTF-8 bytes of é
      {"%FF", "\xEF\xBF\xBD"},              // a lone byte FF is no UTF-8
      {"a%C3", "a\xEF\xBF\xBD"},            // a cut-off sequence
      {"\xC3\xA9\xFF", "\xC3\xA9\xEF\xBF\xBD"},  // raw bytes are checked the same way
      {"a+b", "a b"},
      {"%2B+%2F", "+ /"},
      {"%00", std::string(1, '\0')},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(form_urldecode(c.in), c.out) << c.in;
}

// Only ASCII letters, digits and - . _ ~ pass unchanged. Every other byte, space and non-ASCII
// bytes included, becomes a percent sign and two upper-case hex digits.
TEST(PercentEncode, KeepsOnlyUnreservedBytes) {
  EXPECT_EQ(percent_encode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(percent_encode("a b/c"), "a%20b%2Fc");
  EXPECT_EQ(percent_encode("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(percent_encode("+%&=?#"), "%2B%25%26%3D%3F%23");
  EXPECT_EQ(percent_encode(std::string("\0\x7f\xff", 3)), "%00%7F%FF");
}

// The method must be exactly GET and the target exactly /callback with a query. Words split on any
// white space, Unicode included, and anything after the target is ignored. For token and state the
// last occurrence wins, and values are decoded but names are not. An empty or non-UTF-8 final
// value rejects the line.
TEST(SignInRequestLine, AcceptsOnlyAGetOfCallbackWithATokenAndAState) {
  const struct {
    const char* name;
    std::string line;
    // Empty when the line is rejected; otherwise the expected token and state.
    std::optional<std::pair<std::string, std::string>> reply;  // token, state
  } cases[] = {
      {"plain", "GET /callback?token=t&state=s HTTP/1.1\r\n", {{"t", "s"}}},
      {"no protocol version", "GET /callback?token=t&state=s", {{"t", "s"}}},
      {"extra words", "GET /callback?token=t&state=s HTTP/1.1 more\r\n", {{"t", "s"}}},
      {"tabs and runs of spaces", "GET\t  /callback?state=s&token=t\t HTTP/1.1\r\n", {{"t", "s"}}},
      {"Unicode white space", "GET\xC2\xA0/callback?state=s&token=t", {{"t", "s"}}},
      {"decoded values", "GET /callback?token=a+b%2Fc&state=%73 HTTP/1.1", {{"a b/c", "s"}}},
      {"later keys win", "GET /callback?token=x&state=old&token=t&state=s HTTP/1.1", {{"t", "s"}}},
      {"later keys win, other order", "GET /callback?state=old&token=x&state=s&token=t HTTP/1.1", {{"t", "s"}}},
      {"pieces without = and other names", "GET /callback?token&x=1&&token=t&state=s&=v HTTP/1.1", {{"t", "s"}}},
      {"= inside a value", "GET /callback?token=a=b&state=s HTTP/1.1", {{"a=b", "s"}}},
      {"empty token", "GET /callback?token=&state=s HTTP/1.1", std::nullopt},
      {"empty state", "GET /callback?token=t&state= HTTP/1.1", std::nullopt},
      {"a later empty token", "GET /callback?token=t&state=s&token= HTTP/1.1", std::nullopt},
      {"no state", "GET /callback?token=t HTTP/1.1", std::nullopt},
      {"names are not decoded", "GET /callback?%74oken=t&state=s HTTP/1.1", std::nullopt},
      {"POST", "POST /callback?token=t&state=s HTTP/1.1", std::nullopt},
      {"lower-case get", "get /callback?token=t&state=s HTTP/1.1", std::nullopt},
      {"other path", "GET /favicon.ico HTTP/1.1", std::nullopt},
      {"path with a slash", "GET /callback/?token=t&state=s HTTP/1.1", std::nullopt},
      {"longer path", "GET /callbacks?token=t&state=s HTTP/1.1", std::nullopt},
      {"absolute target", "GET http://127.0.0.1/callback?token=t&state=s HTTP/1.1", std::nullopt},
      {"no query", "GET /callback HTTP/1.1", std::nullopt},
      {"method only", "GET\r\n", std::nullopt},
      {"empty", "", std::nullopt},
      {"not UTF-8", "GET /callback?token=\xFF&state=s HTTP/1.1", std::nullopt},
  };
  for (const auto& c : cases) {
    auto reply = parse_sign_in_request_line(c.line);
    ASSERT_EQ(reply.has_value(), c.reply.has_value()) << c.name;
    if (reply) {
      EXPECT_EQ(reply->token, c.reply->first) << c.name;
      EXPECT_EQ(reply->state, c.reply->second) << c.name;
    }
  }
}

// A source that hands out the text in chunks of at most `chunk` bytes and then reports the
// end of the stream, or a failure when `fail_at_end` is set.
LineReader::Source memory_source(std::string text, size_t chunk, bool fail_at_end = false) {
  // The position sits behind a shared pointer because the lambda is not mutable and may be copied
  // into the Source, and every copy then advances one shared position.
  auto at = std::make_shared<size_t>(0);
  return [text = std::move(text), chunk, fail_at_end, at](char* buffer, size_t size) -> ssize_t {
    // Once all the text is handed out, 0 reports the end of the stream and -1 a read failure, as
    // read and recv do.
    if (*at == text.size()) return fail_at_end ? -1 : 0;
    // Each call gives no more than the chunk size, the caller's buffer size or what is left.
    const size_t n = std::min({chunk, size, text.size() - *at});
    std::copy_n(text.data() + *at, n, buffer);
    *at += n;
    return static_cast<ssize_t>(n);
  };
}

TEST(SignInRequest, ReadsLinesWithinTheirBoundsAndDropsTheHeaders) {
  const std::string get = "GET /callback?token=t&state=s HTTP/1.1\r\n";
  // A request line of exactly 8,192 bytes, line feed included.
  const std::string longest = "GET /callback?token=t&state=s&pad=" + std::string(8192 - 45, 'a') + " HTTP/1.1\r\n";
  // The 34-byte prefix and the 11-byte ending take 45 bytes, so the padding brings the line to
  // exactly 8192. This check confirms that before the cases rely on it.
  ASSERT_EQ(longest.size(), 8192u);
  // A failure after the request line still yields a reply. A bad request line or any exceeded
  // bound yields none.
  const struct {
    const char* name;
    std::string text;
    bool reply;
    bool fail_at_end = false;
  } cases[] = {
      {"headers up to the empty line", get + "Host: 127.0.0.1\r\nAccept: */*\r\n\r\nbody that is never read", true},
      {"a line of white space ends the headers", get + "Host: x\r\n \t\r\n", true},
      {"the stream ends without an empty line", get + "Host: x\r\n", true},
      {"the stream ends inside the request line", "GET /callback?token=t&state=s", true},
      {"a read failure in the headers", get + "Host: x\r\n", true, true},
      {"a header that is not UTF-8 ends the headers", get + "X: \xFF\r\n", true},
      {"a read failure in the request line", "GET /callback?token=t&state=s", false, true},
      {"the longest request line", longest + "\r\n", true},
      {"a request line one byte longer", "G" + longest + "\r\n", false},
      {"a request line without end", get.substr(0, 30) + std::string(1 << 20, 'a'), false},
      {"the longest header line", get + "X: " + std::string(8192 - 5, 'h') + "\r\n\r\n", true},
      {"a header line one byte longer", get + "X: " + std::string(8192 - 4, 'h') + "\r\n\r\n", false},
      {"100 header lines", get + test::header_lines(100) + "\r\n", true},
      {"101 header lines", get + test::header_lines(101) + "\r\n", false},
      {"endless headers", get + test::header_lines(100'000), false},
      {"an unusable request line", "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n", false},
  };
  // Chunks of 1, 7 and 8192 bytes make line ends fall inside or across reads, so each bound must
  // hold however the input is split.
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{8192}}) {
    for (const auto& c : cases) {
      // One byte at a time is slow for the megabyte of one case; its bound shows at any size.
      if (chunk == 1 && c.text.size() > 100'000) continue;
      // Both line limits are 8192 bytes and at most 100 header lines are read. The cases at 8192
      // and 8193 bytes and at 100 and 101 lines sit on either side of those bounds.
      LineReader reader(memory_source(c.text, chunk, c.fail_at_end), 8192, 8192);
      auto reply = read_sign_in_request(reader, 100);
      EXPECT_EQ(reply.has_value(), c.reply) << c.name << ", chunks of " << chunk;
      if (reply) {
        // Joining the two fields checks both at once, since every accepted case carries token t
        // and state s.
        EXPECT_EQ(reply->token + reply->state, "ts") << c.name;
      }
    }
  }
}

// Byte 6 keeps its low four bits under a 4, and byte 8 keeps its low six bits under the bits 10.
// In the counting case 0x66 becomes 0x46 and 0x88 stays 0x88, and all-ones bytes give 4f and bf.
// Every byte is written as two lower-case hex digits.
TEST(SignInState, IsAVersion4UuidInLowerCaseHex) {
  std::array<uint8_t, 16> zeros{}, ones;
  ones.fill(0xFF);
  EXPECT_EQ(sign_in_state_from_bytes(zeros), "00000000000040008000000000000000");
  EXPECT_EQ(sign_in_state_from_bytes(ones), "ffffffffffff4fffbfffffffffffffff");
  std::array<uint8_t, 16> counting;
  for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<uint8_t>(i * 17);
  EXPECT_EQ(sign_in_state_from_bytes(counting), "00112233445546778899aabbccddeeff");
}

// The state and port are inserted as given. Only the token in the completion link is
// percent-encoded, so the space becomes %20 and each of the two non-ASCII bytes gets its own
// escape.
TEST(SignInLinks, CarryTheStateAndPortOrTheEncodedToken) {
  EXPECT_EQ(sign_in_link("https://app.halvex.ai", "0123456789abcdef0123456789abcdef", 40123),
            "https://app.halvex.ai/auth/link?provider=google&state=0123456789abcdef0123456789abcdef&port=40123");
  EXPECT_EQ(completion_link("https://app.halvex.ai", "a b/c\xC3\xA9"),
            "https://app.halvex.ai/auth/enter?token=a%20b%2Fc%C3%A9");
}

// The header block is fixed except for Content-Length, which must equal the byte size of the page
// chosen by with_reply. The last check shows the two pages differ.
TEST(SignInResponse, IsOneFixedStatusWithTheLengthOfItsPage) {
  for (bool with_reply : {true, false}) {
    const std::string page = sign_in_page(with_reply);
    EXPECT_EQ(sign_in_response(with_reply),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                  std::to_string(page.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + page);
  }
  EXPECT_NE(sign_in_page(true), sign_in_page(false));
}

}  // namespace
}  // namespace vantor_desktop
