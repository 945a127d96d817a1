#pragma once
// Unicode tables for domain processing (generated into unicode_data.cpp by gen_unicode_data.py),
// and the lookups over them.

#include <cstddef>
#include <cstdint>
#include <span>

namespace quillmore::url::unicode {

enum class IdnaStatus : std::uint8_t { kValid, kMapped, kDeviation, kIgnored, kDisallowed };

// A run of code points from `start` up to the next row's start.
struct IdnaRow {
  char32_t start;
  IdnaStatus status;
  std::uint16_t map_offset;  // into kIdnaMappingPool, for kMapped
  std::uint8_t map_length;
};

struct ClassRun {
  char32_t start;
  std::uint8_t value;
};

struct Decomposition {
  char32_t code_point;
  char32_t first;
  char32_t second;  // 0 for a singleton
};

struct Composition {
  char32_t first;
  char32_t second;
  char32_t composite;
};

enum class Bidi : std::uint8_t { kOther, kL, kR, kAL, kAN, kEN, kES, kCS, kET, kON, kBN, kNSM };
enum class Joining : std::uint8_t { kNone, kLeft, kRight, kDual, kCausing, kTransparent };

extern const IdnaRow kIdnaRows[];
extern const std::size_t kIdnaRowCount;
extern const char32_t kIdnaMappingPool[];
extern const ClassRun kCombiningClassRuns[];
extern const std::size_t kCombiningClassRunCount;
extern const Decomposition kDecompositions[];
extern const std::size_t kDecompositionCount;
extern const Composition kCompositions[];
extern const std::size_t kCompositionCount;
extern const ClassRun kMarkRuns[];
extern const std::size_t kMarkRunCount;
extern const ClassRun kBidiRuns[];
extern const std::size_t kBidiRunCount;
extern const ClassRun kJoiningRuns[];
extern const std::size_t kJoiningRunCount;

struct IdnaEntry {
  IdnaStatus status;
  std::span<const char32_t> mapping;  // empty unless kMapped
};

IdnaEntry idna_entry(char32_t cp);
std::uint8_t combining_class(char32_t cp);
bool is_mark(char32_t cp);
Bidi bidi_class(char32_t cp);
Joining joining_type(char32_t cp);

}  // namespace quillmore::url::unicode
