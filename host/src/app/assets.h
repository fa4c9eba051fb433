// The page's assets, compiled into the executable Brotli-compressed. The table is
// generated at build time from ../public (tools/embed.cpp) and sorted by path, so a
// lookup is an exact binary search.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorin {

struct Asset {
  const char* path;                 // with a leading "/", e.g. "/vendor/pdf.min.mjs"
  const unsigned char* compressed;  // Brotli stream
  std::size_t compressedSize;
  std::size_t size;  // size of the original file
};

struct AssetTable {
  const Asset* entries;  // sorted by path (byte order)
  std::size_t count;
};

// The table built from ../public.
AssetTable embeddedAssets();

// Exact lookup; nullptr when the path is not in the table.
const Asset* findAsset(const AssetTable& table, std::string_view path);

// Content type by the file's extension: png, html, js/mjs and json have their own;
// any other extension is served as text/html.
std::string_view contentTypeFor(std::string_view path);

struct ServedAsset {
  std::string bytes;
  std::string_view contentType;
};

// What the web view receives for a requested path: an empty path or "/" means
// "/index.html", and a path not in the table is answered with "/index.html".
// Returns false only if the table lacks index.html or a stream does not decode.
bool serveAsset(const AssetTable& table, std::string_view path, ServedAsset& out);

// Decompresses one asset; false when the stream is damaged or its size is wrong.
bool decompressAsset(const Asset& asset, std::string& out);

}  // namespace quorin
