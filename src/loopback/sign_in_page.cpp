/*
 * Builds the page and the whole HTTP/1.1 response that the loopback listener sends back to the
 * browser. The page is kPageStart, then a heading and a message chosen by whether the request
 * brought a reply, then kPageEnd. sign_in_response wraps that page in a status line and headers.
 */
#include "loopback/sign_in_page.h"

namespace vantor_desktop {

namespace {

// The mark is drawn inline so that the page needs nothing else from the listener, which
// answers one request only.
constexpr const char* kPageStart = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Vantor</title>
<style>
:root { color-scheme: dark; }
* { box-sizing: border-box; }
html, body { margin: 0; padding: 0; }
body {
  display: flex;
  min-height: 100vh;
  background: #09090B;
  color: #F5F7F2;
  font: 400 15px/1.6 sans-serif;
}
main { max-width: 340px; margin: auto; padding: 24px; text-align: center; }
svg { display: block; width: 40px; height: 40px; margin: 0 auto 18px; }
h1 { margin: 0 0 6px; font-size: 17px; font-weight: 500; }
p { margin: 0; font-size: 13.5px; color: #A8ADA5; }
</style>
</head>
<body>
<main>
<svg role="img" aria-label="Vantor" width="40" height="40" viewBox="0 0 24 24" fill="none" stroke="#F5F7F2" stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round"><path d="M4 4.5 L12 20 L20 4.5"/><path stroke="#D6FF4B" d="M12 4.5 V11.5"/></svg>
)";

// Closes the main, body and html elements that kPageStart leaves open.
constexpr const char* kPageEnd = R"(</main>
</body>
</html>
)";

}  // namespace

std::string sign_in_page(bool with_reply) {
  // Only fixed strings are put into the page, never anything from the request, so the page needs
  // no HTML escaping.
  const char* heading = with_reply ? "You're signed in" : "That didn't complete";
  const char* message = with_reply ? "Vantor has it from here. You can close this tab."
                                   : "Nothing was signed in. Try again from the Vantor window.";
  return std::string(kPageStart) + "<h1>" + heading + "</h1>\n<p>" + message + "</p>\n" + kPageEnd;
}

std::string sign_in_response(bool with_reply) {
  const std::string page = sign_in_page(with_reply);
  // Content-Length is page.size(), the byte count of the page. Connection: close matches a
  // listener that answers one request and then shuts down its write side.
  return "HTTP/1.1 200 OK\r\n"
         "Content-Type: text/html; charset=utf-8\r\n"
         "Content-Length: " +
         std::to_string(page.size()) +
         "\r\n"
         "Cache-Control: no-store\r\n"
         "Connection: close\r\n"
         "\r\n" +
         page;
}

}  // namespace vantor_desktop
