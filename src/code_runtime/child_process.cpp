#include "code_runtime/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <variant>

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

// Kills what is left of the child's process group, the child included. Only called while the
// child is not yet reaped: until then its process id cannot be taken by another process, so
// the group this names is the child's own. A child that moved itself to another group is
// killed all the same.
void kill_group(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

// Whether the child has ended, without reaping it. Nothing while it runs, an errno when the
// question fails.
std::variant<bool, int> has_ended(pid_t pid, bool block) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) == 0)
      return info.si_pid == pid;
    if (errno == EINTR) continue;
    return errno;
  }
}

// For a child that has ended: ends the rest of its group (the helpers it started), then reaps
// it and gives its wait status.
std::optional<int> end_group_and_reap(pid_t pid) {
  kill_group(pid);
  return wait_blocking(pid);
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
  // A process group of its own: the helpers it starts (tools, language servers, builds) stay
  // in it, and the stop ends them together with the child.
  posix_spawnattr_setpgroup(&sa.attr, 0);
  posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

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
  if (auto ended = has_ended(pid, false); std::holds_alternative<bool>(ended) && std::get<bool>(ended)) {
    (void)end_group_and_reap(pid);
    return;
  }
  platform::TaskRuntime::start_thread([pid] {
    if (auto ended = has_ended(pid, true); std::holds_alternative<bool>(ended) && std::get<bool>(ended))
      (void)end_group_and_reap(pid);
  });
}

platform::Result<std::optional<int>> ChildProcess::try_wait() {
  if (status_) return std::optional<int>(status_);
  if (pid_ <= 0) return platform::make_error("no child process");
  auto ended = has_ended(pid_, false);
  if (auto* error = std::get_if<int>(&ended)) return platform::make_error(std::strerror(*error));
  if (!std::get<bool>(ended)) return std::optional<int>();
  status_ = end_group_and_reap(pid_);
  // A failed wait leaves nothing that a later wait could collect.
  if (!status_) {
    pid_ = -1;
    return platform::make_error("the child process could not be reaped");
  }
  return std::optional<int>(status_);
}

void ChildProcess::kill_and_wait() {
  if (pid_ <= 0 || status_) return;
  status_ = end_group_and_reap(pid_);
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
