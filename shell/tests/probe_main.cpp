// The shell with a probe page in place of the web app, for the tests that drive the page.
#include "shell.h"

namespace {

class ProbeAssets final : public desktop::AssetProvider {
 public:
  std::optional<std::string> get(std::string_view key) const override {
    if (key == "/index.html") {
      return std::string(R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>probe</title>
<script>
  window.__probe = { names: window.__DESKTOP__ ? Object.keys(window.__DESKTOP__) : null,
                     init: window.__DESKTOP_INIT__ ? window.__DESKTOP_INIT__.windowLabel : null };
</script>
<script src="/probe.js"></script>
</head><body style="margin:0;background:#000;color:#fff"><p>probe page</p>
<input type="file" id="probe-file" style="position:fixed;left:100px;top:200px;width:300px;height:80px">
</body></html>)html");
    }
    if (key == "/probe.js") return std::string("window.__probeScript = typeof window.__DESKTOP__;\n");
    return std::nullopt;
  }
  void for_each(const std::function<void(const desktop::StoredAsset&)>&) const override {}
  std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }
};

}  // namespace

int main() {
  quendelworth_notes_lib::set_asset_factory_for_tests([]() -> std::unique_ptr<desktop::AssetProvider> {
    return std::make_unique<ProbeAssets>();
  });
  return quendelworth_notes::main();
}
