#include <algorithm>

#include "url/unicode_data.h"

namespace quillmore::url::unicode {

namespace {

// Every table is sorted by start and begins at U+0000, so the row for `cp` is the last row whose
// start is not after it.
template <typename Row>
const Row& row_for(const Row* rows, std::size_t count, char32_t cp) {
  const Row* end = rows + count;
  const Row* it = std::upper_bound(rows, end, cp, [](char32_t value, const Row& row) {
    return value < row.start;
  });
  return *(it - 1);
}

}  // namespace

IdnaEntry idna_entry(char32_t cp) {
  if (cp > 0x10FFFF) return {IdnaStatus::kDisallowed, {}};
  const IdnaRow& row = row_for(kIdnaRows, kIdnaRowCount, cp);
  if (row.status != IdnaStatus::kMapped) return {row.status, {}};
  return {row.status, std::span<const char32_t>(kIdnaMappingPool + row.map_offset, row.map_length)};
}

std::uint8_t combining_class(char32_t cp) {
  if (cp < 0x300 || cp > 0x10FFFF) return 0;
  return row_for(kCombiningClassRuns, kCombiningClassRunCount, cp).value;
}

bool is_mark(char32_t cp) {
  if (cp < 0x300 || cp > 0x10FFFF) return false;
  return row_for(kMarkRuns, kMarkRunCount, cp).value != 0;
}

Bidi bidi_class(char32_t cp) {
  if (cp > 0x10FFFF) return Bidi::kOther;
  return static_cast<Bidi>(row_for(kBidiRuns, kBidiRunCount, cp).value);
}

Joining joining_type(char32_t cp) {
  if (cp > 0x10FFFF) return Joining::kNone;
  return static_cast<Joining>(row_for(kJoiningRuns, kJoiningRunCount, cp).value);
}

}  // namespace quillmore::url::unicode
