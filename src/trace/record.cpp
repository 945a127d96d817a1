#include "trace/record.h"

#include "base/clock.h"
#include "trace/trace_file.h"

namespace quillmore::trace {

std::uint64_t epoch_millis(std::chrono::system_clock::time_point when) {
  const auto since = when.time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::string trace_line(std::uint64_t t, std::string_view source, std::string_view event, json::Json data) {
  json::Json record = json::Json::object();
  record["t"] = t;
  record["src"] = std::string(source);
  record["ev"] = std::string(event);
  if (data.is_object()) {
    for (auto& [key, value] : data.items()) {
      if (!record.contains(key)) record[key] = std::move(value);
    }
  }
  std::string line = json::dump_sorted(record);
  line.push_back('\n');
  return line;
}

void record_trace(std::string_view source, std::string_view event, json::Json data) {
  TraceSink* sink = trace_file();
  if (!sink) return;
  // Built before the lock: the lock covers only the write.
  sink->write_line(trace_line(epoch_millis(base::clock().wall_now()), source, event, std::move(data)));
}

}  // namespace quillmore::trace
