// The tray module on a private session bus with a status area of the test's own.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "desktop/resources.h"
#include "tray.h"

namespace desktop::plugins {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A child process whose output lines the test reads and whose input it writes.
class Child {
 public:
  // Runs argv[0] from PATH, with stdin fed from in and stdout read from out; argv must not be
  // empty.
  explicit Child(std::vector<std::string> argv) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    // In the child, the pipe ends become fds 0 and 1, and exit status 127 marks an execvp that
    // failed, so the child never runs test code.
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      // args points into argv's strings, which stay alive until execvp replaces the process.
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The parent closes the ends it doesn't use, so the reader sees end of file once the child's
    // stdout closes.
    in_ = in[1];
    out_ = out[0];
    // Reads a byte at a time and queues each complete line without its newline; text after the
    // last newline is never queued.
    reader_ = std::thread([this] {
      std::string line;
      char c;
      while (::read(out_, &c, 1) == 1) {
        if (c != '\n') {
          line += c;
          continue;
        }
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
        line.clear();
        cv_.notify_all();
      }
    });
  }
  // Closing stdin, then stopping and reaping the child, closes the pipe's write end, so the reader
  // thread leaves its loop before the join.
  ~Child() {
    ::close(in_);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    reader_.join();
    ::close(out_);
  }
  // Writes the line and its newline in one call and ignores the result.
  void write(const std::string& line) { (void)!::write(in_, (line + "\n").data(), line.size() + 1); }
  // The next line starting with `prefix`, while the main context keeps running; "" on time-out.
  std::string wait_for(const std::string& prefix, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(mutex_);
        // Lines that don't start with prefix are thrown away, not kept for a later call.
        while (!lines_.empty()) {
          auto line = lines_.front();
          lines_.pop_front();
          if (line.rfind(prefix, 0) == 0) return line;
        }
      }
      // Runs pending events of the default main context, so callbacks attached to it, such as the
      // item's method calls and the watcher registration, happen while the test waits.
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(5ms);
    }
    return "";
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> lines_;
};

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // --print-address=1 makes the daemon write its address to stdout, which wait_for picks up as
    // the first "unix:" line.
    bus_ = std::make_unique<Child>(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"});
    address_ = bus_->wait_for("unix:");
    if (address_.empty()) GTEST_SKIP() << "dbus-daemon did not start";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    // Only the first pixel is set, as R 0x11, G 0x22, B 0x33, A 0x44, so the test can check the
    // channel order.
    auto img = std::make_shared<Image>();
    img->width = img->height = 32;
    img->rgba.assign(32 * 32 * 4, 0);
    img->rgba[0] = 0x11, img->rgba[1] = 0x22, img->rgba[2] = 0x33, img->rgba[3] = 0x44;
    // image_ is the resource id that make_icon passes as the icon option.
    image_ = resources().allocate(std::shared_ptr<const Image>(img));
    tray_ = make_tray();
  }
  // The tray goes first so its icons close their connections while the daemon still runs.
  void TearDown() override {
    tray_.reset();
    host_.reset();
    bus_.reset();
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  void start_host() {
    host_ = std::make_unique<Child>(std::vector<std::string>{STATUS_NOTIFIER_HOST});
    ASSERT_EQ(host_->wait_for("ready"), "ready");
  }
  // run_on_main runs the function at once on the calling thread, and each message sent to a
  // channel is recorded with the channel's number.
  CommandResult call(std::string_view cmd, const json& args) {
    static const acl::Grant grant;
    static const AppPaths paths;
    InvokeContext ctx{grant, "main", paths,
                      [this](std::uint64_t ch, const json& m) {
                        std::lock_guard lock(mutex_);
                        messages_.push_back({ch, m});
                      },
                      [](const std::function<void()>& fn) { fn(); }, {}};
    auto r = tray_->invoke(cmd, args, ctx);
    return r ? *r : CommandResult{Failure{"unknown command"}};
  }
  json make_icon() {
    // Channel 9 is the number the click test expects on its messages.
    auto r = call("new", {{"options", {{"icon", image_}}}, {"handler", {{"__channel", 9u}}}});
    if (auto* f = std::get_if<Failure>(&r)) ADD_FAILURE() << f->message;
    // Gives the [rid, id] array, or null after recording a failure.
    return std::holds_alternative<json>(r) ? std::get<json>(r) : json();
  }

  std::unique_ptr<Child> bus_, host_;
  std::string address_;
  std::uint64_t image_ = 0;
  PluginPtr tray_;
  std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, json>> messages_;
};

TEST_F(TrayTest, AClickInTheStatusAreaReachesThePageAsPressThenRelease) {
  start_host();
  const json made = make_icon();
  ASSERT_TRUE(made.is_array());
  const std::string id = made[1].get<std::string>();
  // The status area got the icon, its id and the picture as ARGB.
  const std::string item = host_->wait_for("item ");
  // The RGBA pixel 11 22 33 44 reaches the host as 44 11 22 33, alpha first.
  EXPECT_NE(item.find(" " + id + " 32x32 44112233"), std::string::npos) << item;

  host_->write("activate");
  ASSERT_EQ(host_->wait_for("activated"), "activated");
  std::lock_guard lock(mutex_);
  // One activation gives exactly two messages: the press, then the release.
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0].first, 9u);
  EXPECT_EQ(messages_[0].second["type"], "Click");
  EXPECT_EQ(messages_[0].second["button"], "Left");
  EXPECT_EQ(messages_[0].second["buttonState"], "Down");
  EXPECT_EQ(messages_[0].second["id"], id);
  // method_call copies the position from the arguments of the Activate call.
  EXPECT_EQ(messages_[0].second["position"], (json{{"x", 10}, {"y", 20}}));
  EXPECT_EQ(messages_[1].second["buttonState"], "Up");
}

TEST_F(TrayTest, AStatusAreaThatStartsLaterStillGetsTheIcon) {
  // The icon exists before any status area; the name watch registers it once the host's watcher
  // appears.
  ASSERT_TRUE(make_icon().is_array());
  start_host();
  EXPECT_NE(host_->wait_for("item "), "");
}

TEST_F(TrayTest, AnIconCanBeFoundRemovedAndMadeAgain) {
  start_host();
  const json made = make_icon();
  ASSERT_TRUE(made.is_array());
  EXPECT_EQ(std::get<json>(call("get_by_id", {{"id", made[1]}})), made[0]);
  EXPECT_EQ(std::get<json>(call("remove_by_id", {{"id", made[1]}})), nullptr);
  EXPECT_EQ(std::get<json>(call("get_by_id", {{"id", made[1]}})), nullptr);
  // After removal the old rid no longer names an icon, so setters fail.
  EXPECT_TRUE(std::holds_alternative<Failure>(call("set_tooltip", {{"rid", made[0]}, {"tooltip", "x"}})));
  // The id is free again because removal took the icon out of the table.
  EXPECT_TRUE(make_icon().is_array());
}

TEST_F(TrayTest, FailuresSayWhatIsWrong) {
  struct Case {
    const char* name;
    const char* bus;
    json args;
    const char* message;
  };
  const Case cases[] = {
      {"no session bus", "disabled:", {{"options", json::object()}}, "session bus is not reachable"},
      {"an image that is not open", nullptr, {{"options", {{"icon", 12345u}}}}, "not an open image"},
  };
  // A case with a bus address sets it for its call; every iteration then restores the test's bus.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bus) ::setenv("DBUS_SESSION_BUS_ADDRESS", c.bus, 1);
    auto r = call("new", c.args);
    ASSERT_TRUE(std::holds_alternative<Failure>(r));
    EXPECT_NE(std::get<Failure>(r).message.find(c.message), std::string::npos) << std::get<Failure>(r).message;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
}

}  // namespace
}  // namespace desktop::plugins
