#include "framework/assets.h"

#include <brotli/decode.h>

#include <array>

namespace quillmore::framework {
namespace {

std::string mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> types{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/vnd.microsoft.icon"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
      {".woff2", "font/woff2"},
  }};
  for (const auto& [extension, type] : types) {
    if (path.size() >= extension.size() && path.substr(path.size() - extension.size()) == extension) {
      return std::string(type);
    }
  }
  return "application/octet-stream";
}

base::Result<std::string> decompress(base::Blob data) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return base::error("cannot start the Brotli decoder");
  std::string out;
  std::size_t available_in = data.size;
  const std::uint8_t* next_in = data.data;
  std::array<std::uint8_t, 16384> buffer;
  BrotliDecoderResult result;
  do {
    std::size_t available_out = buffer.size();
    std::uint8_t* next_out = buffer.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return base::error("damaged compressed asset");
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]);
      int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace

std::string asset_origin_url() {
  // Appended piece by piece: GCC 12 takes a chain of + on strings for an out-of-bounds copy.
  std::string url(kAssetScheme);
  url += "://";
  url += kAssetHost;
  url += '/';
  return url;
}

void AssetTable::add(std::string path, base::Blob data, Encoding encoding) {
  entries_.insert_or_assign(std::move(path), Entry{data, encoding});
}

bool AssetTable::contains(std::string_view path) const { return entries_.find(path) != entries_.end(); }

base::Result<AssetResponse> AssetTable::get(std::string_view path) const {
  auto it = entries_.find(path);
  if (it == entries_.end()) return base::error("no asset " + std::string(path));
  AssetResponse response;
  response.mime_type = mime_type_for(path);
  if (it->second.encoding == Encoding::raw) {
    response.body.assign(it->second.data.view());
    return response;
  }
  auto body = decompress(it->second.data);
  if (!body) return base::error("asset " + std::string(path) + ": " + body.error());
  response.body = std::move(body).value();
  return response;
}

base::Result<AssetResponse> AssetTable::serve(std::string_view url_path) const {
  std::size_t end = url_path.find_first_of("?#");
  std::string path = percent_decode(url_path.substr(0, end));
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  if (path.back() == '/') path += "index.html";
  return get(path);
}

}  // namespace quillmore::framework
