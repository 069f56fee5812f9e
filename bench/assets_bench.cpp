// Serving the entry script from the embedded table against plain Brotli decoding of the same bytes.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <cstdio>
#include <map>
#include <regex>
#include <string>

#include "desktop/assets.h"
#include "embedded_assets.h"

namespace {

struct Script {
  std::string key;
  std::span<const std::uint8_t> stored;
  std::size_t size = 0;
};

// The module script the host page loads; the largest script if that is not in the table.
const Script& entry_script() {
  static const Script script = [] {
    const auto assets = quendelworth_notes::embedded_assets();
    Script s;
    const auto host = assets->get("/index.html");
    if (host) {
      // The first pattern matches an opening script tag; the second captures an absolute src path
      // ending in ".js".
      const std::regex tag(R"re(<script\b[^>]*>)re"), src(R"re(\bsrc="(/[^"]+\.js)")re");
      for (auto it = std::sregex_iterator(host->begin(), host->end(), tag); it != std::sregex_iterator(); ++it) {
        const std::string t = it->str();
        std::smatch m;
        // Only tags carrying type="module" with double quotes count. If several do, the last one's
        // src wins.
        if (t.find("type=\"module\"") != std::string::npos && std::regex_search(t, m, src)) s.key = m[1];
      }
    }
    // The first pass looks up the named script and is skipped when the page names none. The second
    // pass falls back to the ".js" asset with the largest stored form.
    for (const bool named : {true, false}) {
      const std::string wanted = named ? s.key : std::string();
      if (named && wanted.empty()) continue;
      assets->for_each([&](const desktop::StoredAsset& a) {
        // The fallback needs a strictly larger stored size, so among equal sizes the first one
        // visited stays chosen.
        if (named ? a.key == wanted : a.key.ends_with(".js") && a.stored.size() > s.stored.size()) {
          s.key = a.key;
          s.stored = a.stored;
        }
      });
      if (!s.stored.empty()) break;
    }
    // The size comes from what get returns for the key. Both benchmarks count throughput in these
    // bytes, and an empty table leaves it at zero.
    if (const auto raw = assets->get(s.key)) s.size = raw->size();
    return s;
  }();
  return script;
}

void BM_ServeAsset(benchmark::State& state) {
  const auto assets = quendelworth_notes::embedded_assets();
  const Script& s = entry_script();
  // A zero size means no script was found, so the benchmark is reported as skipped instead of
  // timed.
  if (s.size == 0) return state.SkipWithError("the table holds no script");
  for (auto _ : state) {
    auto r = desktop::serve_asset(*assets, s.key);
    benchmark::DoNotOptimize(r);
  }
  // Both benchmarks count the same byte total per iteration, so their bytes-per-second figures can
  // be divided in main.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size));
  state.SetLabel(s.key);
}

void BM_PlainBrotliDecode(benchmark::State& state) {
  const Script& s = entry_script();
  if (s.size == 0) return state.SkipWithError("the table holds no script");
  // The output buffer holds exactly the expected size; a stream that decodes to more bytes makes
  // the call fail.
  std::string out(s.size, '\0');
  for (auto _ : state) {
    // The decoder writes the decoded length back into n, so n is reset to the buffer's capacity
    // before each call.
    std::size_t n = out.size();
    if (BrotliDecoderDecompress(s.stored.size(), s.stored.data(), &n, reinterpret_cast<std::uint8_t*>(out.data())) !=
        BROTLI_DECODER_RESULT_SUCCESS) {
      return state.SkipWithError("decode failed");
    }
    // Both calls keep the compiler from dropping the decode, since the buffer is never read.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size));
  state.SetLabel(s.key);
}

BENCHMARK(BM_ServeAsset);
BENCHMARK(BM_PlainBrotliDecode);

// Keeps each benchmark's throughput: the median when repeated, the single run otherwise.
class ThroughputReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> median, single;
  void ReportRuns(const std::vector<Run>& runs) override {
    // The base class prints first, so the console output is unchanged; this override only records
    // figures.
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      const auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end() || r.error_occurred) continue;
      // Median rows appear only when runs are repeated. Rows without a bytes_per_second counter
      // and failed runs are ignored.
      if (r.aggregate_name == "median") median[r.run_name.function_name] = it->second;
      // With repetitions, each repetition overwrites this entry, so the last one stays; get
      // consults it only when there is no median.
      if (r.run_type == Run::RT_Iteration) single[r.run_name.function_name] = it->second;
    }
  }
  double get(const std::string& name) const {
    if (auto it = median.find(name); it != median.end()) return it->second;
    if (auto it = single.find(name); it != single.end()) return it->second;
    // Zero means no figure, which main treats as a missing result.
    return 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Any argument left after Initialize is unknown to the library, and the program exits with
  // status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The one-time lookup runs here, before any timing, and its result is printed for the run.
  const Script& s = entry_script();
  std::printf("entry script %s: %zu bytes, %zu stored\n", s.key.c_str(), s.size, s.stored.size());
  ThroughputReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double serve = reporter.get("BM_ServeAsset"), plain = reporter.get("BM_PlainBrotliDecode");
  // Both throughputs must be present before dividing. A ratio above 1 means serve_asset delivers
  // more bytes per second than plain decoding.
  if (serve > 0 && plain > 0) {
    std::printf("%s: serve_asset %.1f MB/s, plain Brotli decode %.1f MB/s, ratio %.3f\n",
                reporter.median.empty() ? "single run" : "median", serve / 1e6, plain / 1e6, serve / plain);
  }
  return 0;
}
