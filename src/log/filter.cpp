#include "log/filter.h"
#include "base/text.h"

#include <algorithm>
#include <optional>

namespace quillmore::log {

namespace {

constexpr int kOff = 0;

using base::trim;

std::optional<int> parse_level(std::string_view text) {
  static constexpr std::pair<std::string_view, int> kLevels[] = {
      {"off", kOff},
      {"error", static_cast<int>(Level::error)},
      {"warn", static_cast<int>(Level::warn)},
      {"info", static_cast<int>(Level::info)},
      {"debug", static_cast<int>(Level::debug)},
      {"trace", static_cast<int>(Level::trace)},
  };
  for (const auto& [name, level] : kLevels) {
    if (base::equals_ignoring_ascii_case(text, name)) return level;
  }
  return std::nullopt;
}

}  // namespace

Filter::Parsed Filter::parse(std::string_view text) {
  Parsed out;
  std::vector<Directive>& directives = out.filter.directives_;

  auto add = [&](std::string_view prefix, int level) {
    auto same = std::find_if(directives.begin(), directives.end(),
                             [&](const Directive& d) { return d.prefix == prefix; });
    if (same != directives.end()) {
      same->max_level = level;
    } else {
      directives.push_back(Directive{std::string(prefix), level});
    }
  };

  std::size_t start = 0;
  while (start <= text.size()) {
    auto comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view raw = text.substr(start, comma - start);
    start = comma + 1;

    const std::string_view directive = trim(raw);
    if (directive.empty()) continue;

    const auto equals = directive.find('=');
    if (equals == std::string_view::npos) {
      if (auto level = parse_level(directive)) {
        add({}, *level);
        continue;
      }
    } else {
      const std::string_view prefix = trim(directive.substr(0, equals));
      const auto level = parse_level(trim(directive.substr(equals + 1)));
      if (!prefix.empty() && level) {
        add(prefix, *level);
        continue;
      }
    }
    out.rejected.emplace_back(directive);
  }

  if (directives.empty()) directives.push_back(Directive{{}, static_cast<int>(Level::error)});

  // Longest prefix first, so that the first match is the most specific one.
  std::stable_sort(directives.begin(), directives.end(),
                   [](const Directive& a, const Directive& b) { return a.prefix.size() > b.prefix.size(); });
  for (const auto& d : directives) out.filter.max_level_ = std::max(out.filter.max_level_, d.max_level);
  return out;
}

bool Filter::enabled(Level level, std::string_view target) const {
  for (const auto& d : directives_) {
    if (target.starts_with(d.prefix)) return static_cast<int>(level) <= d.max_level;
  }
  return false;
}

}  // namespace quillmore::log
