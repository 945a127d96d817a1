#pragma once
// The target filter behind the logging facade: which levels each target admits.

#include "log/log.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillmore::log {

class Filter {
 public:
  struct Parsed;

  // Parses directives separated by commas, each "LEVEL" or "TARGET_PREFIX=LEVEL" with the levels
  // error, warn, info, debug, trace and off (in any case). A bare LEVEL applies to every target
  // that no prefix matches; the longest matching prefix wins, and of two directives with the same
  // prefix the later one. Without a bare LEVEL, targets that no prefix matches are silent; a filter
  // with no usable directive at all admits errors only. Directives that do not parse are handed
  // back verbatim and otherwise ignored.
  static Parsed parse(std::string_view text);

  bool enabled(Level level, std::string_view target) const;

  // The most verbose level any target admits (0: nothing passes), a cheap first cut for callers.
  int max_level() const { return max_level_; }

 private:
  struct Directive {
    std::string prefix;  // empty for the bare LEVEL
    int max_level;       // 0 is "off"
  };
  std::vector<Directive> directives_;  // longest prefix first
  int max_level_ = 0;
};

struct Filter::Parsed {
  Filter filter;
  std::vector<std::string> rejected;
};

}  // namespace quillmore::log
