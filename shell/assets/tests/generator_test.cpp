/*
 * Runs the asset-embedding tool, named by QW_EMBED_TOOL, as a separate process. Its input is a
 * small fake web build in a temporary folder named after the process. The tests check the files it
 * writes: the key table with escaped keys and script hashes, the assembly file that includes the
 * blob, and the stamps that show a rewrite. They also check the option that drops source maps and
 * the hint printed when the build is missing.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void put(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

class Generator : public ::testing::Test {
 protected:
  // The process id keeps concurrent runs apart. SetUp removes the folder first, so files left by
  // an earlier run cannot change the outcome.
  fs::path root = fs::temp_directory_path() / ("qw-embed-test-" + std::to_string(getpid()));
  fs::path dist = root / "dist";
  fs::path out = root / "out";

  void SetUp() override {
    fs::remove_all(root);
    // Like a built page, the host page loads its script by a rooted path, and that script's bytes
    // are what the expected hash covers.
    put(dist / "index.html", "<!doctype html><script type=\"module\" src=\"/assets/index-Ab12_-cd.js\"></script>");
    put(dist / "assets" / "index-Ab12_-cd.js", "console.log(1);");
    put(dist / "brand" / "logo.svg", "<svg/>");
  }
  void TearDown() override { fs::remove_all(root); }

  // Exit status of the tool; its standard error is kept in `err`.
  int run(const fs::path& from, const std::string& flags = "") {
    // Every path is single-quoted for the shell. Each run passes quality 4, throws away standard
    // output and sends standard error to root/err.
    const std::string cmd = std::string("'") + QW_EMBED_TOOL + "' '" + from.string() + "' '" + out.string() +
                            "' --quality 4 " + flags + " >/dev/null 2>'" + (root / "err").string() + "'";
    const int status = std::system(cmd.c_str());
    err = slurp(root / "err");
    // Any status other than a normal exit, such as death by a signal, becomes -1, so the checks
    // against 0 fail.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::file_time_type stamp(const char* name) { return fs::last_write_time(out / name); }

  std::string err;
};

TEST_F(Generator, WritesTheTableWithKeysAndScriptHashes) {
  // The file name holds a double quote, a backslash, a two-byte UTF-8 letter and a question mark,
  // to exercise the tool's string escaping.
  put(dist / "odd \"name\\\xC3\xBC?.txt", "x");
  ASSERT_EQ(run(dist), 0) << err;
  // In the expected literal, quote and backslash are backslash-escaped, and the two UTF-8 bytes
  // and the question mark appear as octal escapes.
  EXPECT_NE(slurp(out / "assets_table.cpp").find(R"("/odd \"name\\\303\274\077.txt")"), std::string::npos);
  const std::string table = slurp(out / "assets_table.cpp");
  EXPECT_NE(table.find("\"/index.html\""), std::string::npos);
  EXPECT_NE(table.find("\"/assets/index-Ab12_-cd.js\""), std::string::npos);
  EXPECT_NE(table.find("\"/brand/logo.svg\""), std::string::npos);
  // The hash of the script file written in SetUp, in the "'sha256-…'" form.
  EXPECT_NE(table.find("\"'sha256-NcFG924SlHfGQGG8hFEeEJDz1NgFlxPmZj3Us1sfdkI='\""), std::string::npos);
  // The assembly file pulls the blob in with .incbin by its full path in the output folder.
  EXPECT_NE(slurp(out / "assets.S").find(".incbin \"" + (out / "assets.bin").string() + "\""), std::string::npos);
}

TEST_F(Generator, RewritesOnlyWhenTheContentChanges) {
  ASSERT_EQ(run(dist), 0) << err;
  // Setting all three outputs an hour back means any rewrite shows up as a changed stamp, even
  // where file times are coarse.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name : {"assets.bin", "assets.S", "assets_table.cpp"}) fs::last_write_time(out / name, old);
  const auto bin = stamp("assets.bin"), as = stamp("assets.S"), table = stamp("assets_table.cpp");

  ASSERT_EQ(run(dist), 0) << err;
  // Only the modification time moves, so an unchanged run here shows the tool compares content
  // rather than times.
  fs::last_write_time(dist / "brand" / "logo.svg", fs::file_time_type::clock::now());  // touched, same bytes
  ASSERT_EQ(run(dist), 0) << err;
  EXPECT_EQ(stamp("assets.bin"), bin);
  EXPECT_EQ(stamp("assets.S"), as);
  EXPECT_EQ(stamp("assets_table.cpp"), table);

  const std::string before = slurp(out / "assets.S");
  put(dist / "brand" / "logo.svg", "<svg viewBox=\"0 0 1 1\"/>");
  ASSERT_EQ(run(dist), 0) << err;
  EXPECT_NE(slurp(out / "assets.S"), before);  // new digest, so the blob is assembled again

  put(dist / "assets" / "chunk-Zz99xx00.js", "export const a = 1;");
  ASSERT_EQ(run(dist), 0) << err;
  EXPECT_NE(slurp(out / "assets_table.cpp").find("\"/assets/chunk-Zz99xx00.js\""), std::string::npos);

  // Removing a source file must also remove its key from the table on the next run.
  fs::remove(dist / "assets" / "chunk-Zz99xx00.js");
  ASSERT_EQ(run(dist), 0) << err;
  EXPECT_EQ(slurp(out / "assets_table.cpp").find("chunk-Zz99xx00"), std::string::npos);
}

TEST_F(Generator, SourceMapsAreLeftOutOnRequest) {
  put(dist / "assets" / "index-Ab12_-cd.js.map", R"({"version":3})");
  ASSERT_EQ(run(dist), 0) << err;
  EXPECT_NE(slurp(out / "assets_table.cpp").find("\"/assets/index-Ab12_-cd.js.map\""), std::string::npos);

  ASSERT_EQ(run(dist, "--no-source-maps"), 0) << err;  // same files, other table
  const std::string table = slurp(out / "assets_table.cpp");
  EXPECT_EQ(table.find(".map"), std::string::npos);
  EXPECT_NE(table.find("\"/assets/index-Ab12_-cd.js\""), std::string::npos);
}

TEST_F(Generator, MissingWebAppFailsWithWhatToDo) {
  EXPECT_NE(run(root / "nowhere"), 0);
  // Both cases, a missing folder and a folder without index.html, must fail and point at building
  // the web app.
  EXPECT_NE(err.find("npm run build"), std::string::npos) << err;

  fs::remove(dist / "index.html");
  EXPECT_NE(run(dist), 0);
  EXPECT_NE(err.find("npm run build"), std::string::npos) << err;
}

}  // namespace
