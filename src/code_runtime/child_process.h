// A child process started without a shell, with its three standard streams on pipes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/result.h"

namespace vantor_desktop::code_runtime {

// A file descriptor that is closed when it goes away.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

struct SpawnRequest {
  std::filesystem::path program;
  std::vector<std::string> args;  // after the program's own name
  std::vector<std::string> env;   // "NAME=value", the whole environment
  std::optional<std::filesystem::path> working_dir;
};

// A started child: its process id, and until they are handed on, the write end of its
// standard input and the read ends of its standard output and error.
//
// The child leads a process group of its own. Once it has ended, and before it is reaped, what
// is left of its group (the processes it started and left behind) is killed, whichever way
// its end is found.
//
// Dropping a child that has not been reaped neither waits for it nor kills it: a detached
// thread waits for it instead, so that it never stays behind as a zombie.
class ChildProcess {
 public:
  struct Started;
  static platform::Result<Started> spawn(const SpawnRequest& request);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  // Closes the write end of the child's standard input.
  void close_stdin() { stdin_.reset(); }

  // Asks without waiting whether the child has ended. Its wait status once it has, nothing
  // while it runs, an error when the question fails. After an answer with a status the
  // rest of its group is killed, the child is reaped and later questions return that same
  // status.
  platform::Result<std::optional<int>> try_wait();

  // Sends SIGKILL to the child's whole group and waits for the child; errors of both are
  // ignored.
  void kill_and_wait();

 private:
  ChildProcess(pid_t pid, OwnedFd stdin_fd) : pid_(pid), stdin_(std::move(stdin_fd)) {}
  void release_to_reaper();

  pid_t pid_ = -1;
  std::optional<int> status_;
  OwnedFd stdin_;
};

struct ChildProcess::Started {
  ChildProcess child;
  OwnedFd stdout_fd;
  OwnedFd stderr_fd;
};

// The platform's text for a wait status: "exit status: 3", "signal: 9 (SIGKILL)", with
// " (core dumped)" when a core was written.
std::string describe_wait_status(int status);

// A wait status that is a normal exit with this code.
bool exited_with(int status, int code);

}  // namespace vantor_desktop::code_runtime
