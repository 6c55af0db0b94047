#include "code_runtime/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/task_runtime.h"

namespace vantor_desktop::code_runtime {

namespace fs = std::filesystem;

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

void OwnedFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

// A pipe whose two ends are close-on-exec and never take the numbers 0 to 2, so that the
// child's dup2 onto its standard streams always makes a fresh, inheritable descriptor.
bool make_pipe(OwnedFd& read_end, OwnedFd& write_end, int& error) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = errno;
    return false;
  }
  for (int& fd : fds) {
    if (fd < 3) {
      int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
      ::close(fd);
      fd = moved;
    }
  }
  read_end = OwnedFd(fds[0]);
  write_end = OwnedFd(fds[1]);
  if (!read_end.valid() || !write_end.valid()) {
    error = errno;
    return false;
  }
  return true;
}

struct SpawnAttributes {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnAttributes() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnAttributes() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

std::optional<int> wait_blocking(pid_t pid) {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, 0);
    if (r == pid) return status;
    if (r < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

}  // namespace

platform::Result<ChildProcess::Started> ChildProcess::spawn(const SpawnRequest& request) {
  int error = 0;
  OwnedFd in_read, in_write, out_read, out_write, err_read, err_write;
  if (!make_pipe(in_read, in_write, error) || !make_pipe(out_read, out_write, error) ||
      !make_pipe(err_read, err_write, error))
    return platform::make_error(std::strerror(error));

  // The program is run by its path, never through a shell or a search of PATH. A relative
  // path is made absolute first because the child changes its folder before the exec.
  std::error_code ec;
  fs::path program = fs::absolute(request.program, ec);
  if (ec) program = request.program;

  std::vector<std::string> argv_text;
  argv_text.push_back(program.string());
  argv_text.insert(argv_text.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = request.env;
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  SpawnAttributes sa;
  posix_spawn_file_actions_adddup2(&sa.actions, in_read.get(), 0);
  posix_spawn_file_actions_adddup2(&sa.actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&sa.actions, err_write.get(), 2);
  // Descriptors that other libraries opened without close-on-exec stay out of the child.
  posix_spawn_file_actions_addclosefrom_np(&sa.actions, 3);
  if (request.working_dir) posix_spawn_file_actions_addchdir_np(&sa.actions, request.working_dir->c_str());

  // The child starts with no blocked signals and default dispositions, whatever the client's
  // threads had set up for themselves.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&sa.attr, &none);
  posix_spawnattr_setsigdefault(&sa.attr, &all);
  posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &sa.actions, &sa.attr, argv.data(), envp.data());
  if (rc != 0) return platform::make_error(std::strerror(rc));

  return Started{ChildProcess(pid, std::move(in_write)), std::move(out_read), std::move(err_read)};
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), status_(other.status_), stdin_(std::move(other.stdin_)) {
  other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release_to_reaper();
    pid_ = other.pid_;
    status_ = other.status_;
    stdin_ = std::move(other.stdin_);
    other.pid_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() { release_to_reaper(); }

void ChildProcess::release_to_reaper() {
  stdin_.reset();
  if (pid_ <= 0 || status_) return;
  pid_t pid = pid_;
  pid_ = -1;
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) == pid) return;
  platform::TaskRuntime::start_thread([pid] { (void)wait_blocking(pid); });
}

platform::Result<std::optional<int>> ChildProcess::try_wait() {
  if (status_) return std::optional<int>(status_);
  if (pid_ <= 0) return platform::make_error("no child process");
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return std::optional<int>();
    if (r == pid_) {
      status_ = status;
      return std::optional<int>(status);
    }
    if (errno == EINTR) continue;
    return platform::make_error(std::strerror(errno));
  }
}

void ChildProcess::kill_and_wait() {
  if (pid_ <= 0 || status_) return;
  ::kill(pid_, SIGKILL);
  status_ = wait_blocking(pid_);
  // A failed wait leaves nothing that a later wait could collect.
  if (!status_) pid_ = -1;
}

std::string describe_wait_status(int status) {
  if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    std::string text = "signal: " + std::to_string(sig);
    if (const char* name = ::sigabbrev_np(sig)) text += std::string(" (SIG") + name + ")";
    if (WCOREDUMP(status)) text += " (core dumped)";
    return text;
  }
  if (WIFSTOPPED(status)) return "stopped (not terminated) signal: " + std::to_string(WSTOPSIG(status));
  return "unrecognised wait status: " + std::to_string(status);
}

bool exited_with(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

}  // namespace vantor_desktop::code_runtime
