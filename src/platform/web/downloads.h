// Downloads from the web views. A page may download a file only on a person's click (a
// navigation that the engine reports as a user gesture, to the very address downloaded); any
// other download is cancelled. A file lands in the desktop's download folder, created when
// missing, under a name of its own: an existing file is never overwritten (a numbered name is
// taken instead) and the file is never left executable. A desktop notification names it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantor_desktop::platform {

// The file name to save a download under, from the name a page or server suggests: its last
// path component only, without control characters, leading dots or surrounding spaces, as
// valid UTF-8 of at most 255 bytes (the extension kept); "download" when nothing is left.
std::string safe_download_name(std::string_view suggested);

// "name (n).ext" for "name.ext" (the extension is what follows the last dot, unless the dot
// starts the name), kept within 255 bytes.
std::string numbered_name(std::string_view name, int n);

// Creates an empty file under `name` in `folder`, or under the first of "name (1)", "name (2)",
// ... that does not exist yet, never replacing anything; the file is made with exclusive
// creation, so that two downloads never pick the same name. The folder is created when
// missing. Returns the path, or none when no file could be made.
std::optional<std::filesystem::path> reserve_download_file(const std::filesystem::path& folder,
                                                           std::string_view name);

// The desktop's download folder: the XDG download directory, else "Downloads" in the home
// folder.
std::filesystem::path download_folder();

}  // namespace vantor_desktop::platform
