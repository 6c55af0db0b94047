// A test browser: a desktop entry registered as the default handler of the web schemes (and
// mailto, tel, smb, file, vantor) in the test's own XDG folders, whose program records each
// address it is given, one per line. Tests that want a browser that also acts on the address
// (follows it with a request, say) pass their own program text.
#pragma once

#include <string>
#include <vector>

namespace vantor_desktop::testing {

// Registers the recording browser; call it from a BeforeStart. `extra_script` is shell text
// run after the address is recorded, with the address in "$1".
void register_recording_browser(const std::string& extra_script = "");

// The addresses the browser was given so far, oldest first.
std::vector<std::string> opened_in_browser();

// Forgets the addresses recorded so far.
void clear_opened_in_browser();

}  // namespace vantor_desktop::testing
