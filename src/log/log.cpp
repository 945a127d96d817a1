#include "log/log.h"

#include "base/clock.h"
#include "log/filter.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace quillmore::log {

namespace {

constexpr const char* kFilterVariable = "QUILLMORE_LOG";
constexpr const char* kStyleVariable = "QUILLMORE_LOG_STYLE";
constexpr const char* kDefaultFilter = "info,quillmore=debug";

struct Logger {
  Filter filter;
  std::shared_ptr<spdlog::sinks::sink> sink;
};

// Read on every record from any thread, so a plain atomic first cut and an immutable logger behind
// an atomic pointer; no lock on the path of a record that is dropped.
std::atomic<int> g_max_level{0};
std::atomic<const Logger*> g_logger{nullptr};

// A record being written on another thread may still hold a logger that a later init replaced,
// so every logger stays alive until the process ends. Re-installing is rare (start, tests).
std::mutex g_install_mutex;
std::vector<std::unique_ptr<const Logger>>& installed_loggers() {
  static auto* loggers = new std::vector<std::unique_ptr<const Logger>>();
  return *loggers;
}

std::string_view level_name(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::err: return "ERROR";
    case spdlog::level::warn: return "WARN ";
    case spdlog::level::info: return "INFO ";
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::trace: return "TRACE";
    default: return "?????";
  }
}

// spdlog's own level names ("warning", "err") are not ours; this flag writes ours, padded so that
// targets line up.
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    const auto name = level_name(msg.level);
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::error: return spdlog::level::err;
    case Level::warn: return spdlog::level::warn;
    case Level::info: return spdlog::level::info;
    case Level::debug: return spdlog::level::debug;
    case Level::trace: return spdlog::level::trace;
  }
  return spdlog::level::trace;
}

spdlog::color_mode colour_mode(const std::optional<std::string>& style) {
  if (style == "always") return spdlog::color_mode::always;
  if (style == "never") return spdlog::color_mode::never;
  return isatty(STDERR_FILENO) ? spdlog::color_mode::always : spdlog::color_mode::never;
}

std::shared_ptr<spdlog::sinks::sink> make_stderr_sink(spdlog::color_mode mode) {
  // The _mt sink writes each record under its own lock, so lines of different threads never
  // interleave.
  auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, "\n");
  formatter->add_flag<LevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%eZ %^%*%$ %n: %v");
  sink->set_formatter(std::move(formatter));
  return sink;
}

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

void init_from_env() { init(variable(kFilterVariable), variable(kStyleVariable)); }

void init(std::optional<std::string> filter, std::optional<std::string> style) {
  auto parsed = Filter::parse(filter ? *filter : kDefaultFilter);
  for (const auto& rejected : parsed.rejected) {
    // The logger is not ready yet, and the operator should see this whatever the filter says.
    std::fprintf(stderr, "warning: ignoring unparsable logging directive \"%s\" in %s\n", rejected.c_str(),
                 kFilterVariable);
  }

  auto logger = std::make_unique<Logger>(Logger{std::move(parsed.filter), make_stderr_sink(colour_mode(style))});
  std::lock_guard lock(g_install_mutex);
  g_logger.store(logger.get(), std::memory_order_release);
  g_max_level.store(logger->filter.max_level(), std::memory_order_relaxed);
  installed_loggers().push_back(std::move(logger));
}

bool enabled(Level level, std::string_view target) {
  if (static_cast<int>(level) > g_max_level.load(std::memory_order_relaxed)) return false;
  const Logger* logger = g_logger.load(std::memory_order_acquire);
  return logger != nullptr && logger->filter.enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view text) {
  const Logger* logger = g_logger.load(std::memory_order_acquire);
  if (logger == nullptr) return;
  try {
    const spdlog::details::log_msg record(base::clock().wall_now(), spdlog::source_loc{},
                                          spdlog::string_view_t(target.data(), target.size()), to_spdlog(level),
                                          spdlog::string_view_t(text.data(), text.size()));
    logger->sink->log(record);
  } catch (...) {
    // A record that cannot be written has nowhere to be reported; the caller goes on.
  }
}

}  // namespace quillmore::log
