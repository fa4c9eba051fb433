#include "app/kept_text_service.h"

namespace quorin {
namespace {

// The key of a kept text, or the refusal naming the command.
Result<std::string> keyOf(const Json& args, const std::string& command) {
  const Json* key = findMember(args, "key");
  if (!key || !key->is_string() || !keptFileName(key->get<std::string>()))
    return Err{"invalid args `key` for command `" + command + "`: expected the key of a text"};
  return key->get<std::string>();
}

}  // namespace

std::optional<Result<Json>> KeptTextService::handle(const std::string& name, const Json& args) {
  const bool keyed = name == "kept_text_put" || name == "kept_text_open" || name == "kept_text_forget";
  if (keyed) {
    const auto key = keyOf(args, name);
    if (!key) return Result<Json>(Err{key.error()});
    if (name == "kept_text_put") return put(key.value(), args);
    if (name == "kept_text_open") return open(key.value());
    texts_.forget(key.value());
    return Result<Json>(Json());
  }
  if (name == "kept_text_keys") return Result<Json>(Json(texts_.keys()));
  if (name == "kept_text_clear") {
    texts_.clear();
    return Result<Json>(Json());
  }
  return std::nullopt;
}

Result<Json> KeptTextService::put(const std::string& key, const Json& args) {
  const Json* file = findMember(args, "file");
  if (!file) return Json{{"kept", texts_.touch(key)}, {"drop", Json::array()}};
  if (!file->is_string()) return Err{"invalid args `file` for command `kept_text_put`: expected a path"};
  const std::string path = file->get<std::string>();
  // Only a file of the page's own is read (the file services' scope), and it goes
  // once its text is kept or refused.
  auto source = files_.openForReading(path);
  if (!source) return Err{source.error()};
  auto dropped = texts_.put(key, source->get());
  source->close();
  files_.removeFile(path);
  if (!dropped) return Err{dropped.error()};
  return Json{{"kept", texts_.path(key).has_value()}, {"drop", dropped.value()}};
}

Result<Json> KeptTextService::open(const std::string& key) {
  const auto path = texts_.path(key);
  if (!path) return Json();
  Json offer = offers_.offer(*path);
  if (findMember(offer, "error")) {
    texts_.forget(key);  // gone from the folder: not kept any more
    return Json();
  }
  return offer;
}

}  // namespace quorin
