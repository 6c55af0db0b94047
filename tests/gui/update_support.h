// What the self-update's GUI tests share: the test update server with a key pair made by
// minisign at test time, signed packages, the update dialogs as the person sees them (found
// by title, buttons pressed with the pointer through xdotool), screenshots, and a guard that
// checks what a test leaves behind after the client process has ended.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace vantor_desktop::testing {

// Starts the update server and makes the key pairs; call from a BeforeStart. Sets the test
// settings' endpoint and key.
void start_update_server();
std::string update_server_url();
// Merges the object into the server's state.
void update_server(const nlohmann::json& state);
// The paths asked for since the last reset.
std::vector<std::string> update_server_log();
void reset_update_server_log();
size_t requests_for(const std::string& prefix);

// The test's folder (removed when the test ends).
std::string test_tmp();

// Writes a package into the server's folder and returns its minisign signature in the
// manifest's form (base64 of the signature file's text), signed as a release of `version` is
// ("timestamp:… file:<name> version:<version>" as its trusted comment), with the built-in test
// key or, with `other_key`, with a key the client does not know.
std::string add_package(const std::string& name, const std::string& content, const std::string& version,
                        bool other_key = false);
// The same with a trusted comment of the test's choosing.
std::string add_package_with_comment(const std::string& name, const std::string& content,
                                     const std::string& trusted_comment);

// The bytes of a small real deb package of this version (built with dpkg-deb), which the
// client reads its version from before it installs it.
std::string make_deb(const std::string& version);

// A second update server on 127.0.0.2, plain http, an address that the updater refuses: a
// hop through it must never be asked. Its address, and the paths it was asked for.
std::string start_refused_server();
std::vector<std::string> refused_server_log();
// An address on `server` that redirects to `to`.
std::string redirect_via(const std::string& server, const std::string& to);

// A manifest for `version` whose entries for every kind point at the package `name`.
nlohmann::json manifest_for(const std::string& version, const std::string& name, const std::string& signature,
                            std::optional<std::string> notes = std::nullopt);

struct SeenDialog {
  std::string title, text;
  bool warning = false;
  std::vector<std::string> buttons;  // in screen order
  std::string default_button;
  bool transient_for_main = false;
};
// Waits until a message dialog with this title is on screen and the window manager shows it.
std::optional<SeenDialog> wait_dialog(const std::string& title, std::chrono::milliseconds timeout = 15s);
// Whether any message dialog is open.
bool any_dialog_open();
// Moves the pointer onto the dialog's button with this label and clicks it.
void press_button(const std::string& title, const std::string& label);
// Presses a key in the dialog (Return, Escape).
void press_key_in(const std::string& title, const std::string& key);
// Waits until the dialog has gone.
bool wait_dialog_gone(const std::string& title, std::chrono::milliseconds timeout = 10s);
// A screenshot of the whole screen, kept in $VANTOR_TEST_SHOTS (when set) under this name.
void screenshot(const std::string& name);

// The tray's update item label and the tooltip as a panel sees them.
std::string tray_check_item_label();
std::string tray_tooltip();

// Runs `verify` in a parent process once the client (this process's child from here on) has
// ended, with its wait status; the parent exits with what `verify` returns. Call from a
// BeforeStart, before anything starts threads.
void verify_after_exit(std::function<int(int wait_status)> verify);

}  // namespace vantor_desktop::testing
