#include <fmt/format.h>

#include <vector>

#include "tray/tray.h"

namespace quillmore::tray {

std::string status_sentence(std::uint32_t count, std::optional<state::UnreadBreakdown> breakdown) {
  if (count == 0) return "No one is waiting for you";
  if (breakdown && (breakdown->needs_human > 0 || breakdown->waiting > 0)) {
    // The numbers are the breakdown's own; the total may count conversations it leaves out.
    std::vector<std::string> parts;
    if (breakdown->needs_human == 1) parts.emplace_back("1 customer wants a person");
    if (breakdown->needs_human > 1) parts.push_back(fmt::format("{} customers want a person", breakdown->needs_human));
    if (breakdown->waiting == 1) parts.emplace_back("1 waits for a reply");
    if (breakdown->waiting > 1) parts.push_back(fmt::format("{} wait for a reply", breakdown->waiting));
    return fmt::format("{}", fmt::join(parts, " · "));
  }
  if (count == 1) return "1 conversation waiting for you";
  return fmt::format("{} conversations waiting for you", count);
}

}  // namespace quillmore::tray
