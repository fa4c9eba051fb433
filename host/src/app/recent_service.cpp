/*
 * Answers the recent-file commands by linking the remembered list with the chosen files and the
 * offers. Noting a file takes its path from the chosen files, never from the page's arguments;
 * opening goes the other way, from key to path to a new offer. Commands that change the list save
 * it straight away, and a failed save is only warned about, not reported to the page.
 */
#include "app/recent_service.h"

namespace quorin {
namespace {

// The type is tested before get, which would throw on a value that is not a string.
Result<std::string> keyOf(const Json& args, const std::string& command) {
  const Json* key = findMember(args, "key");
  if (!key || !key->is_string() || key->get<std::string>().empty())
    return Err{"invalid args `key` for command `" + command + "`: expected a non-empty string"};
  return key->get<std::string>();
}

// The name of the folder that held the file: what the shelf shows of a missing file.
std::string folderName(const std::string& path) {
  // "/home/docs/a.pdf" gives "docs"; "/a.pdf", or a name without a slash, gives "/".
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  const std::string dir = path.substr(0, slash);
  const auto up = dir.rfind('/');
  return up == std::string::npos ? dir : dir.substr(up + 1);
}

}  // namespace

// The outer optional says whether the command belongs here; the inner Result says whether it
// succeeded.
std::optional<Result<Json>> RecentService::handle(const std::string& name, const Json& args) {
  if (name == "recent_note") return note(args);
  if (name == "recent_open") {
    const auto key = keyOf(args, name);
    if (!key) return Result<Json>(Err{key.error()});
    return open(key.value());
  }
  if (name == "recent_forget") {
    const auto key = keyOf(args, name);
    if (!key) return Result<Json>(Err{key.error()});
    // An unknown key changes nothing, so it costs no write and still answers null.
    if (files_.forget(key.value())) save();
    return Result<Json>(Json());
  }
  if (name == "recent_keys") {
    // Starting from an array makes an empty list answer [] rather than null.
    Json keys = Json::array();
    for (const auto& e : files_.entries()) keys.push_back(e.key);
    return Result<Json>(keys);
  }
  if (name == "recent_clear") {
    files_.clear();
    save();
    return Result<Json>(Json());
  }
  return std::nullopt;
}

Result<Json> RecentService::note(const Json& args) {
  const auto key = keyOf(args, "recent_note");
  if (!key) return Err{key.error()};
  const Json* name = findMember(args, "name");
  const Json* size = findMember(args, "size");
  const Json* modified = findMember(args, "modified");
  // A signed integer passes the type test, so the sign is checked before the size is read as
  // unsigned below.
  if (!name || !name->is_string() || !size || !size->is_number_integer() || size->get<std::int64_t>() < 0 ||
      !modified || !modified->is_number())
    return Err{"invalid args for command `recent_note`: expected {key, name, size, modified}"};
  const auto found = chosen_.find(name->get<std::string>(), size->get<std::uint64_t>(), modified->get<double>());
  auto path = found ? std::optional<std::string>(found->path) : std::nullopt;
  // When name, size and time together find nothing, name and size alone are tried.
  if (!path) path = chosen_.findNamed(name->get<std::string>(), size->get<std::uint64_t>());
  if (!path) return Json(false);
  // Records the file as it is on disk now, not the size and time the page sent. If that fails, the
  // answer is false, not an error.
  auto entry = describeFile(key.value(), *path);
  if (!entry) return Json(false);
  // The same file opened again needs no write (a write waits for the disk).
  if (files_.note(std::move(entry.value()))) save();
  // Told even when the list stayed the same and nothing was saved.
  if (noted_) noted_(*path);
  return Json(true);
}

Result<Json> RecentService::open(const std::string& key) {
  // Points into the list; nothing below changes the list, so it stays valid to the end.
  const RecentFile* entry = files_.find(key);
  if (!entry) return Json();
  const FileNow now = checkFile(*entry);
  if (now == FileNow::Missing) return Json{{"missing", true}, {"folder", folderName(entry->path)}};
  Json offer = offers_.offer(entry->path);
  // The file can vanish after checkFile, so a failed offer gets the same answer as a missing file.
  if (findMember(offer, "error")) return Json{{"missing", true}, {"folder", folderName(entry->path)}};
  // The stored entry keeps its old size and time here; only a later recent_note replaces them.
  offer["changed"] = now == FileNow::Changed;
  // Read where it lies (a PDF) like a file picked in the dialog.
  chosen_.add(entry->path);
  return offer;
}

void RecentService::save() {
  const auto saved = files_.save();
  // The change stays in memory, and the next successful save writes it with the whole list.
  if (!saved && warn_) warn_("quorin-reader: no se pudo guardar la lista de recientes: " + saved.error() + "\n");
}

}  // namespace quorin
