/*
 * Answers a requested path with a decoded file and its content type. serveAsset settles which
 * table entry to use, has it decompressed into the caller's string, and derives the type from that
 * entry. The lookup relies on the table being sorted in the byte order that std::string_view
 * compares by.
 */
#include "app/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace quorin {

const Asset* findAsset(const AssetTable& table, std::string_view path) {
  const Asset* end = table.entries + table.count;
  const Asset* it = std::lower_bound(table.entries, end, path,
                                     [](const Asset& a, std::string_view p) { return std::string_view(a.path) < p; });
  return (it != end && std::string_view(it->path) == path) ? it : nullptr;
}

std::string_view contentTypeFor(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot inside a folder name is no extension: in "/v1.2/readme" the dot at 3 lies before the
  // last slash at 5.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "text/html";
  const std::string_view ext = path.substr(dot + 1);
  if (ext == "png") return "image/png";
  if (ext == "html") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "json") return "application/json";
  if (ext == "woff2") return "font/woff2";
  return "text/html";
}

bool decompressAsset(const Asset& asset, std::string& out) {
  out.assign(asset.size, '\0');
  size_t decoded = asset.size;
  const auto rc =
      BrotliDecoderDecompress(asset.compressedSize, asset.compressed, &decoded, reinterpret_cast<uint8_t*>(out.data()));
  // The buffer was sized beforehand, so a stream that decodes to fewer bytes would leave trailing
  // zeros; the size check refuses it.
  return rc == BROTLI_DECODER_RESULT_SUCCESS && decoded == asset.size;
}

bool serveAsset(const AssetTable& table, std::string_view path, ServedAsset& out) {
  if (path.empty() || path == "/") path = "/index.html";
  const Asset* asset = findAsset(table, path);
  if (!asset) asset = findAsset(table, "/index.html");
  if (!asset || !decompressAsset(*asset, out.bytes)) return false;
  // Uses the entry's path, not the requested one: "/gone.png" answered with index.html must go out
  // as text/html.
  out.contentType = contentTypeFor(asset->path);
  return true;
}

}  // namespace quorin
