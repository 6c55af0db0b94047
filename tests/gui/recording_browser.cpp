/*
 * Routes the desktop's opening of URLs to a recording script, so tests can see what the client
 * asked to open. register_recording_browser writes that script and a desktop entry for it, then
 * makes the entry the default handler for each listed scheme in mimeapps.list. Every URL opened
 * appends one line to opened.txt under VANTOR_TEST_TMP; opened_in_browser reads those lines back
 * and clear_opened_in_browser deletes the file.
 */
#include "recording_browser.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vantor_desktop::testing {
namespace {

std::string tmp() { return std::getenv("VANTOR_TEST_TMP"); }
std::string opened_file() { return tmp() + "/opened.txt"; }

void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

void register_recording_browser(const std::string& extra_script) {
  const std::string apps = std::string(std::getenv("XDG_DATA_HOME")) + "/applications";
  std::filesystem::create_directories(apps);
  const std::string recorder = tmp() + "/record-url.sh";
  // printf '%s\n' writes the URL as one line; extra_script runs after the URL is recorded.
  write(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened_file() + "'\n" + extra_script + "\n");
  // The script must be executable for the entry's Exec line to run it.
  chmod(recorder.c_str(), 0755);
  write(apps + "/vantor-test-browser.desktop",
        "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + recorder +
            " %u\nNoDisplay=true\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
            "x-scheme-handler/tel;x-scheme-handler/smb;x-scheme-handler/file;x-scheme-handler/vantor;\n");
  std::string defaults = "[Default Applications]\n";
  // Same schemes as the entry's MimeType line.
  for (const char* scheme : {"http", "https", "mailto", "tel", "smb", "file", "vantor"})
    defaults += std::string("x-scheme-handler/") + scheme + "=vantor-test-browser.desktop\n";
  write(std::string(std::getenv("XDG_CONFIG_HOME")) + "/mimeapps.list", defaults);
}

std::vector<std::string> opened_in_browser() {
  // A missing file, when nothing has been opened yet, gives an empty list.
  std::ifstream in(opened_file());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void clear_opened_in_browser() { std::filesystem::remove(opened_file()); }

}  // namespace vantor_desktop::testing
