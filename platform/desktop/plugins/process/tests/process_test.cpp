/*
 * Runs a helper program in a child process with XDG_RUNTIME_DIR pointed at a fresh temporary
 * folder, then checks its exit code, the socket it leaves in that folder and the lines it appends
 * to a log.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qw-process-XXXXXX";
    dir_ = mkdtemp(tmpl);
    fs::permissions(dir_, fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Returns the child's exit status; 99 means execv failed, and -1 means a signal ended the child.
  // PROBE_PATH is put in front of the given arguments as argv[0].
  int run(std::vector<std::string> args) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
      args.insert(args.begin(), PROBE_PATH);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(PROBE_PATH, argv.data());
      ::_exit(99);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::path dir_;
};

TEST_F(ProcessTest, ExitEndsWithTheGivenCodeAndRemovesTheInstanceSocket) {
  EXPECT_EQ(run({"exit", "42"}), 42);
  EXPECT_EQ(run({"exit", "0"}), 0);
  // symlink_status also sees a socket file or a dangling link, so this checks that nothing at all
  // is left at the path.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "process.probe.sock")));
}

TEST_F(ProcessTest, RestartRunsTheSameProgramAgainAsTheInstance) {
  auto log = dir_ / "runs.log";
  EXPECT_EQ(run({"restart", log.native()}), 7);
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Same process (exec keeps the pid), and the new image became the instance instead of handing over.
  ASSERT_EQ(lines.size(), 2u);
  // Two equal lines mean both runs logged the same value.
  EXPECT_EQ(lines[0], lines[1]);
}

}  // namespace
