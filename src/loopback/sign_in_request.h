// The pure parts of the browser sign-in: reading the browser's one request with bounded lines,
// decoding its query, the random state, and the two links that carry the state and the token.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantor_desktop {

// What the browser's reply brings: both texts decoded, neither empty.
struct SignInReply {
  std::string token;
  std::string state;
};

// Decodes one query value as an HTML form encodes it: "%" and two hexadecimal digits give
// that byte, any other "%" stays as it is, "+" is a space; the result is read as UTF-8 with
// every ill-formed sequence replaced by U+FFFD.
std::string form_urldecode(std::string_view bytes);

// The reply that a request line carries: "GET", then the target "/callback?" with the query,
// then anything (the protocol version). Nothing for any other line.
std::optional<SignInReply> parse_sign_in_request_line(std::string_view line);

enum class LineStatus { Line, TooLong, Failed };

// Reads lines through a fixed buffer from a source that behaves like recv: the count, 0 at
// the end of the stream, a negative value on an error. No line grows beyond `max_line` bytes,
// so a peer that never ends its line cannot make memory grow.
class LineReader {
 public:
  using Source = std::function<ssize_t(char* buffer, size_t size)>;
  LineReader(Source source, size_t buffer_size, size_t max_line);

  // The next line up to and including its line feed, or what is left at the end of the stream
  // (empty once everything has been read). TooLong once the line passes `max_line` bytes
  // without a line feed; Failed on a read error or time-out.
  LineStatus read_line(std::string& line);

 private:
  Source source_;
  std::string buffer_;
  size_t max_line_;
  size_t begin_ = 0, end_ = 0;
};

// Reads the request line and then drops header lines up to the empty line, the end of the
// stream or a read failure, and gives the request line's reply. A line that is too long, or
// more than `max_header_lines` header lines, gives no reply and stops reading at once.
std::optional<SignInReply> read_sign_in_request(LineReader& reader, size_t max_header_lines);

// Percent-encodes every byte except ASCII letters, digits and "-", ".", "_", "~", with two
// upper-case hexadecimal digits.
std::string percent_encode(std::string_view bytes);

// A version 4 UUID made from the 16 random bytes, as 32 lower-case hexadecimal digits.
std::string sign_in_state_from_bytes(std::array<uint8_t, 16> bytes);

// "{chat}/auth/link?provider=google&state={state}&port={port}": opened in the browser.
std::string sign_in_link(std::string_view chat_url, std::string_view state, uint16_t port);

// "{chat}/auth/enter?token={token, percent-encoded}": loaded in the chat view.
std::string completion_link(std::string_view chat_url, std::string_view token);

}  // namespace vantor_desktop
