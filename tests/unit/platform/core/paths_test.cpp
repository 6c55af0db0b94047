// Saving a file whole: a save killed at any of its steps leaves the file as it was or as it
// was meant to be, and the next save clears away what the killed one left; a save under way
// in another process is never disturbed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "platform/core/paths.h"

namespace vantor_desktop::platform {
namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path path;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "vantor-save-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  // Everything in the folder but the file itself.
  std::set<std::string> others(const std::string& file) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(path))
      if (entry.path().filename() != file) names.insert(entry.path().filename().string());
    return names;
  }
};

std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A save in a child process that this one traces: it stops at each of the child's system
// calls, on the way in and on the way out. `at_stop` is asked at each stop whether to kill the
// child there (true) or let it go on. Returns whether the child was killed before it was done.
bool traced_save(const fs::path& path, const std::string& text, const std::function<bool(int stop)>& at_stop) {
  pid_t child = ::fork();
  if (child == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    _exit(write_file_atomically(path, text) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  for (int stop = 0;; ++stop) {
    if (at_stop(stop)) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return true;
    }
    ::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save failed";
      return false;
    }
  }
}

TEST(WriteFileWhole, AKilledSaveLeavesTheFileWholeAndTheNextSaveClearsUp) {
  Folder folder;
  const fs::path file = folder.path / ".window-state.json";
  ASSERT_TRUE(write_file_atomically(file, "{\"old\": true}\n"));
  bool left_any = false;
  // Killed at every step in turn, until a save runs to its end.
  for (int kill_at = 0;; ++kill_at) {
    ASSERT_LT(kill_at, 10000);
    bool killed = traced_save(file, "{\"new\": true}\n", [&](int stop) { return stop == kill_at; });
    const std::string text = read(file);
    EXPECT_TRUE(text == "{\"old\": true}\n" || text == "{\"new\": true}\n") << "killed at " << kill_at << ": " << text;
    // Each save clears away what the one before it left, so at most the last one's file lies
    // beside the state.
    auto others = folder.others(file.filename());
    EXPECT_LE(others.size(), 1u) << "killed at " << kill_at;
    left_any = left_any || !others.empty();
    if (!killed) break;
  }
  EXPECT_TRUE(left_any) << "no kill left a temporary file: the test did not reach the clean-up";
  ASSERT_TRUE(write_file_atomically(file, "{\"clean\": true}\n"));
  EXPECT_EQ(read(file), "{\"clean\": true}\n");
  EXPECT_EQ(folder.others(file.filename()), std::set<std::string>{});
}

TEST(WriteFileWhole, ASaveUnderWayInAnotherProcessIsLeftAlone) {
  Folder folder;
  const fs::path file = folder.path / "updates.json";
  ASSERT_TRUE(write_file_atomically(file, "{\"automatic\":true}\n"));
  // The other process is held at the first moment its temporary file is locked: its save is
  // under way. This process saves meanwhile; then the other one goes on and finishes.
  std::string theirs;
  bool saved_meanwhile = false;
  bool killed = traced_save(file, "{\"automatic\":false}\n", [&](int) {
    if (saved_meanwhile) return false;
    auto others = folder.others(file.filename());
    if (others.size() != 1) return false;
    int fd = ::open((folder.path / *others.begin()).c_str(), O_RDONLY | O_CLOEXEC);
    bool locked = fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    if (fd >= 0) ::close(fd);
    if (!locked) return false;
    theirs = *others.begin();
    EXPECT_TRUE(write_file_atomically(file, "{\"automatic\":true}\n"));
    EXPECT_TRUE(folder.others(file.filename()).count(theirs)) << "the other process's save was removed";
    saved_meanwhile = true;
    return false;
  });
  EXPECT_FALSE(killed);
  ASSERT_TRUE(saved_meanwhile);
  EXPECT_EQ(read(file), "{\"automatic\":false}\n");  // the other save ended last
  EXPECT_EQ(folder.others(file.filename()), std::set<std::string>{});
}

}  // namespace
}  // namespace vantor_desktop::platform
