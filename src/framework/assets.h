#pragma once
// The files built into the program (the offline start page) and the address under which the web
// view sees them. Pages under this scheme count as the local execution context of the permission
// table; this framework serves nothing over http or https, so no http(s) host is its own.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/blob.h"
#include "base/result.h"

namespace quillmore::framework {

inline constexpr std::string_view kAssetScheme = "quillmore-app";
inline constexpr std::string_view kAssetHost = "localhost";
// "quillmore-app://localhost/"
std::string asset_origin_url();

// What the web view receives for an asset request.
struct AssetResponse {
  std::string body;
  std::string mime_type;  // from the file extension; "application/octet-stream" when unknown
};

class AssetTable {
 public:
  enum class Encoding { raw, brotli };

  // `path` is the lookup key, beginning with "/" ("/index.html"). The bytes must outlive the table
  // (they are compiled in).
  void add(std::string path, base::Blob data, Encoding encoding);

  bool contains(std::string_view path) const;
  // The asset's content, decompressed anew at every request. An unknown path or damaged
  // compressed data is an error.
  base::Result<AssetResponse> get(std::string_view path) const;

  // Resolves the path of an asset address ("/", "/index.html", "/a/b.js?x=1"); "/" and a path
  // ending in "/" look up "index.html" there. Percent-encoded characters are decoded.
  base::Result<AssetResponse> serve(std::string_view url_path) const;

 private:
  struct Entry {
    base::Blob data;
    Encoding encoding;
  };
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace quillmore::framework
