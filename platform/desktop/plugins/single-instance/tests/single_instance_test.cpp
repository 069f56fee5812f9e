#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <deque>
#include <vector>

#include "single-instance.h"

namespace fs = std::filesystem;

namespace {

struct Launch {
  pid_t pid = -1;
  int out = -1;  // the probe's stdout
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qw-si-XXXXXX";
    dir_ = mkdtemp(tmpl);
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    fs::create_directories(dir_ / "work");
    log_ = dir_ / "handovers.jsonl";
  }
  void TearDown() override {
    for (auto& l : launches_) {
      if (l.pid > 0 && ::kill(l.pid, 0) == 0) {
        ::kill(l.pid, SIGKILL);
        ::waitpid(l.pid, nullptr, 0);
      }
      if (l.out >= 0) ::close(l.out);
    }
    fs::remove_all(dir_);
  }

  Launch& launch(std::vector<std::string> extra = {}, long long start_ns = 0, bool stuck = false,
                 const std::string& home = "home") {
    fs::create_directories(dir_ / home);
    int pipe_fds[2];
    EXPECT_EQ(::pipe(pipe_fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(pipe_fds[1], 1);
      ::close(pipe_fds[0]);
      ::close(pipe_fds[1]);
      ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
      ::setenv("HOME", (dir_ / home).c_str(), 1);
      ::unsetenv("XDG_DATA_HOME");
      if (start_ns) ::setenv("QW_PROBE_START_NS", std::to_string(start_ns).c_str(), 1);
      if (stuck) ::setenv("QW_PROBE_STUCK", "1", 1);
      if (::chdir((dir_ / "work").c_str()) != 0) ::_exit(3);
      // the instance of the default home logs to log_, the others to <home>.jsonl
      const fs::path log = home == "home" ? log_ : dir_ / (home + ".jsonl");
      std::vector<std::string> args = {PROBE_PATH, "test.instance", log.native()};
      args.insert(args.end(), extra.begin(), extra.end());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(PROBE_PATH, argv.data());
      ::_exit(4);
    }
    ::close(pipe_fds[1]);
    launches_.push_back({pid, pipe_fds[0]});
    return launches_.back();
  }

  // Reads the probe's stdout until it ends or the wait is over.
  static std::string output(Launch& l, int wait_ms) {
    std::string out;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{l.out, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[256];
      ssize_t n = ::read(l.out, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
      if (out.find('\n') != std::string::npos) break;
    }
    return out;
  }

  static int exit_code(Launch& l) {
    int status = 0;
    ::waitpid(l.pid, &status, 0);
    l.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<nlohmann::json> handovers(size_t expected, const fs::path& log = {}) {
    std::vector<nlohmann::json> out;
    for (int i = 0; i < 100; ++i) {
      out.clear();
      std::ifstream in(log.empty() ? log_ : log);
      for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
      if (out.size() >= expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return out;
  }

  fs::path socket() const {
    namespace si = desktop::plugins::single_instance;
    return dir_ / "run" / (si::instance_name("test.instance", dir_ / "home/.local/share/test.instance") + ".sock");
  }

  fs::path dir_, log_;
  std::deque<Launch> launches_;  // stable references
};

TEST_F(SingleInstanceTest, SecondLaunchHandsOverArgvAndCwdAndExitsZero) {
  auto& first = launch();
  ASSERT_EQ(output(first, 5000), "primary\n");
  EXPECT_EQ(fs::status(socket()).type(), fs::file_type::socket);

  auto& second = launch({"--flag", "two words"});
  EXPECT_EQ(output(second, 5000), "");
  EXPECT_EQ(exit_code(second), 0);

  auto got = handovers(1);
  ASSERT_EQ(got.size(), 1u);
  auto argv = got[0]["argv"].get<std::vector<std::string>>();
  ASSERT_EQ(argv.size(), 5u);
  EXPECT_EQ(argv[3], "--flag");
  EXPECT_EQ(argv[4], "two words");
  EXPECT_EQ(got[0]["cwd"], fs::canonical(dir_ / "work").native());

  // Ending the instance removes its socket; the next launch becomes the instance.
  ::kill(first.pid, SIGTERM);
  EXPECT_EQ(exit_code(first), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket())));
  EXPECT_EQ(handovers(1).size(), 1u);  // delivered exactly once
  auto& third = launch();
  EXPECT_EQ(output(third, 5000), "primary\n");
}

// Stalled local peers (idle connections, one that sends half a frame and waits, one that sends
// junk) hold up no one: a normal second launch meanwhile hands over and exits 0.
TEST_F(SingleInstanceTest, StalledPeersDelayNoSecondLaunch) {
  auto& first = launch();
  ASSERT_EQ(output(first, 5000), "primary\n");
  std::vector<int> stalled;
  auto connect_one = [&]() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket().c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    stalled.push_back(fd);
    return fd;
  };
  for (int i = 0; i < 64; ++i) connect_one();
  const unsigned char half[] = {0, 0, 0, 40, '{', '"'};
  EXPECT_EQ(::send(connect_one(), half, sizeof half, MSG_NOSIGNAL), ssize_t(sizeof half));
  const unsigned char junk[] = {0, 0, 0, 3, 'x', 'y', 'z'};
  EXPECT_EQ(::send(connect_one(), junk, sizeof junk, MSG_NOSIGNAL), ssize_t(sizeof junk));

  auto& second = launch({"--after-stalled"});
  EXPECT_EQ(exit_code(second), 0);  // a launch gives up (exit 101) when no answer comes in 10 s
  auto got = handovers(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["argv"].back(), "--after-stalled");
  for (int fd : stalled) ::close(fd);
}

TEST_F(SingleInstanceTest, StaleSocketOfACrashedRunIsReplaced) {
  // A socket bound by a process that is gone: connect is refused.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket().c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  ASSERT_TRUE(fs::exists(fs::symlink_status(socket())));

  auto& first = launch();
  ASSERT_EQ(output(first, 5000), "primary\n");
  auto& second = launch({"again"});
  EXPECT_EQ(exit_code(second), 0);
  EXPECT_EQ(handovers(1).size(), 1u);

  // A crashed instance leaves its socket behind; the next launch still takes over.
  ::kill(first.pid, SIGKILL);
  exit_code(first);
  EXPECT_TRUE(fs::exists(fs::symlink_status(socket())));
  auto& third = launch();
  EXPECT_EQ(output(third, 5000), "primary\n");
}

// An instance that cannot answer a launch (stopped, or its handler stuck waiting for a main loop
// that never comes) keeps no later launch from opening its window: the launch becomes the instance,
// and the other's end later leaves the new socket in place.
TEST_F(SingleInstanceTest, ALaunchBesideAnInstanceThatCannotAnswerBecomesTheInstance) {
  struct Case {
    const char* name;
    bool stop;   // SIGSTOP, else a handler that never returns
    int within_ms;
  };
  for (const Case& c : {Case{"stopped", true, 3000}, Case{"stuck handler", false, 9000}}) {
    SCOPED_TRACE(c.name);
    auto& first = launch({}, 0, !c.stop);
    ASSERT_EQ(output(first, 5000), "primary\n");
    if (c.stop) {
      ASSERT_EQ(::kill(first.pid, SIGSTOP), 0);
      // kill() only queues the stop: wait until every thread of it has stopped
      int status = 0;
      ASSERT_EQ(::waitpid(first.pid, &status, WUNTRACED), first.pid);
      ASSERT_TRUE(WIFSTOPPED(status));
    }
    auto& second = launch({"--beside"});
    EXPECT_EQ(output(second, c.within_ms), "primary\n");
    struct stat before{};
    ASSERT_EQ(::lstat(socket().c_str(), &before), 0);

    // the old instance ends: the socket it no longer owns stays, and a third launch reaches the second
    if (c.stop) ::kill(first.pid, SIGCONT);
    ::kill(first.pid, SIGTERM);
    EXPECT_EQ(exit_code(first), 0);
    struct stat after{};
    ASSERT_EQ(::lstat(socket().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    fs::remove(log_);
    auto& third = launch({"--third"});
    EXPECT_EQ(exit_code(third), 0);
    auto got = handovers(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["argv"].back(), "--third");
    ::kill(second.pid, SIGTERM);
    EXPECT_EQ(exit_code(second), 0);
    fs::remove(log_);
  }
}

// Two people (two HOMEs) on one machine each get a window of their own; a second launch of either
// reaches that person's instance.
TEST_F(SingleInstanceTest, EachDataFolderHasItsOwnInstance) {
  auto& ann = launch({}, 0, false, "ann");
  ASSERT_EQ(output(ann, 5000), "primary\n");
  auto& bob = launch({}, 0, false, "bob");
  EXPECT_EQ(output(bob, 5000), "primary\n");

  // Bob's data folder reached through a link is Bob's data folder.
  fs::create_symlink(dir_ / "bob", dir_ / "bob-link");
  auto& bob_again = launch({"--bob-again"}, 0, false, "bob-link");
  ASSERT_EQ(output(bob_again, 5000), "");
  EXPECT_EQ(exit_code(bob_again), 0);
  auto got = handovers(1, dir_ / "bob.jsonl");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["argv"].back(), "--bob-again");
  EXPECT_FALSE(fs::exists(dir_ / "ann.jsonl"));
  EXPECT_EQ(::kill(ann.pid, 0), 0);
  EXPECT_EQ(::kill(bob.pid, 0), 0);
}

TEST_F(SingleInstanceTest, RacingLaunchesLeaveExactlyOneInstance) {
  constexpr int kLaunches = 12;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const long long start = (now.tv_sec + 1) * 1000000000LL + now.tv_nsec;  // all at once, a second from now
  for (int i = 0; i < kLaunches; ++i) launch({"n" + std::to_string(i)}, start);
  int primaries = 0, handed_over = 0;
  for (auto& l : launches_) {
    std::string out = output(l, 4000);
    if (out == "primary\n") {
      ++primaries;
    } else {
      EXPECT_EQ(exit_code(l), 0);
      ++handed_over;
    }
  }
  EXPECT_EQ(primaries, 1);
  EXPECT_EQ(handed_over, kLaunches - 1);
  EXPECT_EQ(handovers(kLaunches - 1).size(), static_cast<size_t>(kLaunches - 1));
}

}  // namespace
