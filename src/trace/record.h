#pragma once
// TraceRecord: one compact JSON object a line, keys in ascending byte order over the whole
// object, with the fixed keys `t` (milliseconds since the Unix epoch), `src` and `ev`, and the
// event's own data keys mixed in.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/json.h"

namespace quillmore::trace {

// Milliseconds since the Unix epoch, truncated; 0 for a time before 1970.
std::uint64_t epoch_millis(std::chrono::system_clock::time_point when);

// The line for one record, "\n" included. Data that is not an object adds nothing; a data key
// equal to a fixed key is dropped, the fixed value stands.
std::string trace_line(std::uint64_t t, std::string_view source, std::string_view event, json::Json data);

// Appends one record stamped with base::clock()'s wall time. Does nothing while tracing is off;
// never fails towards the caller; callable from any thread.
void record_trace(std::string_view source, std::string_view event, json::Json data);

// As record_trace, for data from outside: the record is written only when the compact text of
// `data` (json::dump_sorted) is at most `max_data` bytes long, a size found from the same one
// serialisation that makes the line. Returns whether it was written.
bool record_trace_within(std::string_view source, std::string_view event, const json::Json& data,
                         std::size_t max_data);

}  // namespace quillmore::trace
