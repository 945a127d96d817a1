// url-tool: reads JSON lines {"input": ..., "base": ... or null} and writes, for each, one compact
// JSON line with the URL's getters, or {"failure":true} when the input (or the line) is not a URL.

#include <iostream>
#include <optional>
#include <string>

#include "json/json.h"
#include "url/url.h"

namespace {

using quillmore::json::Json;
using quillmore::json::OrderedJson;
using quillmore::url::Url;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the four hex digits of a \u escape at `i` (pointing at the backslash), or -1.
int escape_at(const std::string& line, std::size_t i) {
  if (i + 6 > line.size() || line[i] != '\\' || line[i + 1] != 'u') return -1;
  int value = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    int digit = hex_value(line[k]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Web pages hand URLs over as strings in which an unpaired surrogate has already become U+FFFD;
// the JSON reader would refuse the whole line instead, so such escapes are replaced first.
std::string replace_lone_surrogates(const std::string& line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 >= line.size()) {
      out.push_back(line[i]);
      continue;
    }
    int unit = escape_at(line, i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      int low = escape_at(line, i + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.append(line, i, 12);
        i += 11;
      } else {
        out += "\\uFFFD";
        i += 5;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += "\\uFFFD";
      i += 5;
    } else {
      out.append(line, i, 2);  // any other escape, kept whole so its second character is not read
      ++i;
    }
  }
  return out;
}

std::optional<Url> parse_request(const std::string& line) {
  std::optional<Json> request = quillmore::json::parse(replace_lone_surrogates(line));
  if (!request || !request->is_object()) return std::nullopt;
  auto input = request->find("input");
  if (input == request->end() || !input->is_string()) return std::nullopt;
  auto base = request->find("base");
  std::string input_text = input->get<std::string>();
  if (base == request->end() || base->is_null()) return Url::parse(input_text);
  if (!base->is_string()) return std::nullopt;
  return Url::parse(input_text, base->get<std::string>());
}

std::string describe(const std::optional<Url>& url) {
  OrderedJson out;
  if (!url) {
    out["failure"] = true;
    return quillmore::json::dump_ordered(out);
  }
  out["href"] = url->href();
  out["origin"] = url->origin().serialize();
  out["protocol"] = url->protocol();
  out["username"] = url->username();
  out["password"] = url->password();
  out["host"] = url->host();
  out["hostname"] = url->hostname();
  out["port"] = url->port();
  out["pathname"] = url->pathname();
  out["search"] = url->search();
  out["hash"] = url->hash();
  return quillmore::json::dump_ordered(out);
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::cout << describe(parse_request(line)) << '\n';
  }
  std::cout.flush();
  return 0;
}
