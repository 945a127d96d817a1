// The page-command round trip on the headless backend: a page's invoke from its JSON text to the
// answer its promise gets, through the permission check and the application's handler, as the
// shell's `ipc_check` takes it; and the pieces every invoke or trace record pays for on the way.
//
//   build/bench/invoke-bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "framework/acl.h"
#include "framework/app.h"
#include "framework/headless/driver.h"
#include "framework/invoke.h"
#include "framework/window.h"
#include "json/json.h"
#include "trace/record.h"

namespace {

using namespace quillmore;
using namespace quillmore::framework;

constexpr std::string_view kFrame = "https://app.example/inbox";
constexpr std::string_view kArgs = R"({"origin":"https://app.example"})";

// One application with one window, "main", whose page may call `ipc_check`; the handler answers at
// once, so that what is measured is the framework's part of the round trip.
class BridgeApp {
 public:
  BridgeApp() {
    home_ = std::filesystem::temp_directory_path() / ("quillmore-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_);
    const std::string home = home_.string();
    Context context;
    context.config.product_name = "Benchmore";
    context.config.version = "1.0.0";
    context.config.identifier = "com.example.benchmore";
    context.package.name = "Benchmore";
    context.package.version = *SemVer::parse("1.0.0");
    context.permissions.manifests = acl::framework_manifests();
    const std::array<std::string_view, 1> commands{"ipc_check"};
    context.permissions.manifests["bench"] = acl::command_manifest("bench", "", commands);
    acl::Capability capability;
    capability.identifier = "main-capability";
    capability.windows = {"main"};
    capability.contexts = {acl::ExecutionContext::remote(*url::HostPattern::parse("https://app.example/*"))};
    capability.permissions.push_back(acl::permission_identifier("allow", "ipc_check"));
    if (!acl::add_capability(context.permissions, capability, "bench").ok()) std::abort();

    AppBuilder builder;
    builder.args({"benchmore"})
        .environment([home](std::string_view name) -> std::optional<std::string> {
          if (name == "HOME" || name == "TMPDIR") return home;
          if (name == "XDG_RUNTIME_DIR") return home + "/run";
          return std::nullopt;
        })
        .invoke_handler([](const AppHandle&, const Window&, Invoke& call) {
          if (call.command != "ipc_check") return false;
          auto origin = call.arg<std::string>("origin");
          if (!origin) return call.responder.reject(origin.error()), true;
          benchmark::DoNotOptimize(origin->size());
          call.responder.resolve(nullptr);
          return true;
        });
    auto built = builder.build(driver_.backend(), std::move(context));
    if (!built) std::abort();
    app_.emplace(std::move(built).value());
    app_->run(nullptr);
    if (!WindowBuilder(app_->handle(), "main", WindowUrl::app("index.html")).build().ok()) std::abort();
  }
  ~BridgeApp() {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  headless::Driver& driver() { return driver_; }

 private:
  std::filesystem::path home_;
  headless::Driver driver_;
  std::optional<App> app_;
};

BridgeApp& bridge_app() {
  static BridgeApp app;
  return app;
}

void BM_InvokeRoundTrip(benchmark::State& state) {
  auto& driver = bridge_app().driver();
  for (auto _ : state) {
    auto answer = driver.invoke_text("main", "ipc_check", kArgs, kFrame);
    if (!answer.ok) state.SkipWithError(answer.error.c_str());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_InvokeRoundTrip);

// A command the permission table refuses: the refusal's message is made, nothing else.
void BM_InvokeRefused(benchmark::State& state) {
  auto& driver = bridge_app().driver();
  for (auto _ : state) {
    auto answer = driver.invoke_text("main", "ipc_check", kArgs, "https://elsewhere.example/");
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_InvokeRefused);

void BM_ReadInvokeArgs(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(read_invoke_args("ipc_check", kArgs));
}
BENCHMARK(BM_ReadInvokeArgs);

// A responder made and answered, as every invoke has one.
void BM_ResponderAnswered(benchmark::State& state) {
  for (auto _ : state) {
    Responder responder("ipc_check", [](InvokeAnswer answer) { benchmark::DoNotOptimize(answer); });
    responder.resolve(nullptr);
  }
}
BENCHMARK(BM_ResponderAnswered);

// The line of a page's trace record, with the data a dashboard typically sends.
void BM_TraceLine(benchmark::State& state) {
  const auto data = *json::parse(R"({"route":"/inbox/42","visible":true,"count":17,"ms":[12,40,7]})");
  for (auto _ : state) benchmark::DoNotOptimize(trace::trace_line(1700000000000, "page", "route", data));
}
BENCHMARK(BM_TraceLine);

}  // namespace

BENCHMARK_MAIN();
