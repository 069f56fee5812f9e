/*
 * Checks the os plug-in's page data against the test process's own uname values, checks that it
 * offers no commands, and checks the machine-name mapping.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "os.h"

using namespace desktop;

TEST(Os, HandsTheSystemValuesToThePageAndOffersNoCommand) {
  auto plugin = plugins::make_os();
  auto data = plugin->page_init_data();
  utsname u{};
  ::uname(&u);
  EXPECT_EQ(data["type"], "linux");
  EXPECT_EQ(data["family"], "unix");
  EXPECT_EQ(data["platform"], "linux");
  EXPECT_EQ(data["eol"], "\n");
  EXPECT_EQ(data["exe_extension"], "");
  EXPECT_EQ(data["version"], u.release);
  EXPECT_EQ(data["arch"], plugins::os::arch_name(u.machine));

  acl::Grant grant;
  AppPaths paths;
  // The context's remaining fields are left empty, since invoke never reads the context.
  InvokeContext ctx{grant, "main", paths, {}, {}, {}};
  EXPECT_FALSE(plugin->invoke("hostname", nlohmann::json::object(), ctx).has_value());
  EXPECT_FALSE(plugin->invoke("locale", nlohmann::json::object(), ctx).has_value());
}

TEST(Os, ArchNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"x86_64", "x86_64"}, {"aarch64", "aarch64"}, {"arm64", "aarch64"}, {"i686", "x86"},
      {"armv7l", "arm"},    {"riscv64", "riscv64"},
  };
  // armv7l reaches "arm" through the prefix rule; riscv64 matches no rule and is returned
  // unchanged.
  for (auto [machine, arch] : cases) EXPECT_EQ(plugins::os::arch_name(machine), arch) << machine;
}
