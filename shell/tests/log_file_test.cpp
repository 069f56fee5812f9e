#include "log_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
namespace lf = quendelworth_notes_lib::log_file;

namespace {

std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/qw-log-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

// Restores an environment variable at the end of a test.
struct Env {
  std::string name;
  std::optional<std::string> old;
  Env(std::string n, const char* value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) old = v;
    if (value) ::setenv(name.c_str(), value, 1);
    else ::unsetenv(name.c_str());
  }
  ~Env() {
    if (old) ::setenv(name.c_str(), old->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
};

TEST(LogFile, FolderIsUnderTheStateHome) {
  const struct {
    const char* state;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/var/state", "/home/ann", "/var/state/app.id/logs"},
      {nullptr, "/home/ann", "/home/ann/.local/state/app.id/logs"},
      {"", "/home/bob", "/home/bob/.local/state/app.id/logs"},
      {"relative/state", "/home/bob", "/home/bob/.local/state/app.id/logs"},  // not absolute: ignored
  };
  for (const auto& c : cases) {
    Env state("XDG_STATE_HOME", c.state), home("HOME", c.home);
    EXPECT_EQ(lf::folder("app.id"), c.expected) << (c.state ? c.state : "(unset)");
  }
}

TEST(LogFile, RotatesAtItsSizeAndKeepsAFewFiles) {
  TempDir dir;
  const fs::path file = dir.path / "logs" / "app.log";
  {
    lf::RotatingFile log(file, 100, 2);
    for (char c : std::string("abcdefg")) log.write_line(std::string(39, c));
  }
  EXPECT_EQ(read(file), std::string(39, 'g') + "\n");
  EXPECT_EQ(read(file.native() + ".1"), std::string(39, 'e') + "\n" + std::string(39, 'f') + "\n");
  EXPECT_EQ(read(file.native() + ".2"), std::string(39, 'c') + "\n" + std::string(39, 'd') + "\n");
  EXPECT_FALSE(fs::exists(file.native() + ".3"));
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // a later run goes on in the same file and rotates it when it is full
  {
    lf::RotatingFile log(file, 100, 2);
    log.write_line(std::string(39, 'h'));
    log.write_line(std::string(39, 'i'));
  }
  EXPECT_EQ(read(file), std::string(39, 'i') + "\n");
  EXPECT_EQ(read(file.native() + ".1"), std::string(39, 'g') + "\n" + std::string(39, 'h') + "\n");
  EXPECT_EQ(read(file.native() + ".2"), std::string(39, 'e') + "\n" + std::string(39, 'f') + "\n");
}

TEST(LogFile, LinesCarryNoSecretAndStayOneLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"GET /me: Authorization: Bearer sk_live_abc.def", "GET /me: Authorization: Bearer [hidden]"},
      {"token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl expired", "token [hidden] expired"},
      {"https://h/api?token=abc123&x=1", "https://h/api?token=[hidden]&x=1"},
      {R"({"client_secret":"s3cr3t","n":1})", R"({"client_secret":"[hidden]","n":1})"},
      {"password: hunter2", "password: [hidden]"},
      {"api_key=K1 and refresh_token=R2", "api_key=[hidden] and refresh_token=[hidden]"},
      {"two\nlines\r\tand \x1b[31mcolour", "two\\nlines\\r\\tand \\x1b[31mcolour"},
      {"the key was pressed", "the key was pressed"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(lf::clean(in), out) << in;
  EXPECT_EQ(lf::clean(std::string(20000, 'x')).size(), 8192u);
}

}  // namespace
