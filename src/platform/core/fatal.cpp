#include "platform/core/fatal.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/core/text.h"

namespace vantor_desktop::platform {

void print_line(std::string_view message) {
  // Messages carry text from the network and from the code runtime: escaped, each one stays
  // one line, and nothing in it reaches the terminal as a control sequence. One write per
  // line keeps lines from different threads whole.
  std::string line = escape_controls(message);
  line.push_back('\n');
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void fatal(std::string_view message) {
  print_line(message);
  std::abort();
}

}  // namespace vantor_desktop::platform
