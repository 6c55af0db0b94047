// The application's folders: resources beside the executable, per-user configuration and
// data under the desktop's base folders (XDG rules), named by the application identifier.
#pragma once

#include <filesystem>
#include <string>

#include "platform/core/result.h"

namespace vantor_desktop::platform {

// The running executable's own path, also after a package upgrade replaced its file.
std::filesystem::path executable_path();

// The folder of the running executable.
std::filesystem::path executable_dir();

// "../lib/{package}" beside the executable's "bin" folder when the client is installed like
// that, otherwise the executable's own folder (a build tree or a copied executable).
std::filesystem::path resource_dir(const std::string& package_name);

// $XDG_CONFIG_HOME (else ~/.config) joined with the identifier.
std::filesystem::path config_dir(const std::string& identifier);

// $XDG_DATA_HOME (else ~/.local/share) joined with the identifier.
std::filesystem::path data_dir(const std::string& identifier);

// $XDG_CACHE_HOME (else ~/.cache) joined with the identifier.
std::filesystem::path cache_dir(const std::string& identifier);

// $HOME, or "/" when it is unset or empty.
std::filesystem::path home_dir();

// Writes a file whole: a temporary file beside it, then a rename, so that a crash never
// leaves a torn file. Creates the parent folders. Temporary files that earlier saves of the
// same file left behind when their process was killed are removed first; never one of a save
// that is still under way, in this process or another.
bool write_file_atomically(const std::filesystem::path& path, const std::string& content);
// The same, with the reason when it fails.
Status write_file_whole(const std::filesystem::path& path, const std::string& content);

}  // namespace vantor_desktop::platform
