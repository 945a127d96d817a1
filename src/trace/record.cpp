#include "trace/record.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "trace/trace_file.h"

namespace quillmore::trace {

namespace {

// A record's data serialised once: its compact text, and for an object the slice of that text
// that holds each top-level member ("key":value). The line is put together from these slices,
// and the size of the data's own text is that of the whole.
struct DataText {
  std::string text;  // json::dump_sorted(data)
  struct Member {
    std::string_view key;  // as the object holds it
    std::size_t offset;    // of its text in `text`
    std::size_t size;
  };
  std::vector<Member> members;  // in the key order of json::Json objects: ascending bytes
};

DataText data_text(const json::Json& data) {
  DataText out{json::dump_sorted(data), {}};
  if (!data.is_object() || data.empty()) return out;
  out.members.reserve(data.size());
  // The members' texts are the stretches between the commas at the object's own level; the
  // object's keys come in the same order as its serialisation writes them.
  auto key = data.begin();
  const std::string_view text = out.text;
  std::size_t depth = 0, begin = 1;
  bool in_string = false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    } else if ((c == ',' || c == '}') && depth == 0 && key != data.end()) {
      out.members.push_back({key.key(), begin, i - begin});
      ++key;
      begin = i + 1;
    }
  }
  return out;
}

std::string line_of(std::uint64_t t, std::string_view source, std::string_view event, const DataText& data) {
  // The fixed keys in ascending byte order; a data key equal to one is left out.
  const std::array<std::pair<std::string_view, std::string>, 3> fixed{{
      {"ev", json::dump_sorted(json::Json(std::string(event)))},
      {"src", json::dump_sorted(json::Json(std::string(source)))},
      {"t", std::to_string(t)},
  }};
  std::string line;
  line.reserve(data.text.size() + 64);
  line.push_back('{');
  auto separate = [&] {
    if (line.size() > 1) line.push_back(',');
  };
  std::size_t next_fixed = 0;
  auto append_fixed_before = [&](std::optional<std::string_view> key) {
    for (; next_fixed < fixed.size() && (!key || fixed[next_fixed].first < *key); ++next_fixed) {
      separate();
      line.push_back('"');
      line.append(fixed[next_fixed].first);
      line.append("\":");
      line.append(fixed[next_fixed].second);
    }
  };
  for (const auto& member : data.members) {
    append_fixed_before(member.key);
    bool is_fixed = false;
    for (const auto& entry : fixed) is_fixed = is_fixed || entry.first == member.key;
    if (is_fixed) continue;
    separate();
    line.append(data.text, member.offset, member.size);
  }
  append_fixed_before(std::nullopt);
  line.append("}\n");
  return line;
}

}  // namespace

std::uint64_t epoch_millis(std::chrono::system_clock::time_point when) {
  const auto since = when.time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::string trace_line(std::uint64_t t, std::string_view source, std::string_view event, json::Json data) {
  return line_of(t, source, event, data_text(data));
}

void record_trace(std::string_view source, std::string_view event, json::Json data) {
  TraceSink* sink = trace_file();
  if (!sink) return;
  // Built before the lock: the lock covers only the write.
  sink->write_line(trace_line(epoch_millis(base::clock().wall_now()), source, event, std::move(data)));
}

bool record_trace_within(std::string_view source, std::string_view event, const json::Json& data,
                         std::size_t max_data) {
  TraceSink* sink = trace_file();
  if (!sink) return false;
  DataText text = data_text(data);
  if (text.text.size() > max_data) return false;
  sink->write_line(line_of(epoch_millis(base::clock().wall_now()), source, event, text));
  return true;
}

}  // namespace quillmore::trace
