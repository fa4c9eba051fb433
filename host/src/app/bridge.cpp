#include "app/bridge.h"

#include "app/base64.h"

namespace quorin {
namespace {

Answer resolve(const Json& value) { return {true, value.dump()}; }
Answer reject(std::string text) { return {false, std::move(text)}; }

// A string member of the request, or the rejection naming it.
Result<std::string> member(const Json& req, const std::string& op, const std::string& key) {
  const Json* v = req.find(key);
  if (!v || !v->isString()) return Err{op + ": missing or invalid argument `" + key + "`"};
  return v->asString();
}

}  // namespace

Routed Bridge::handle(const std::string& request) const {
  const auto parsed = Json::parse(request);
  if (!parsed || !parsed->isObject()) return reject("invalid bridge request");
  const Json& req = parsed.value();
  const auto op = member(req, "bridge", "op");
  if (!op) return reject(op.error());
  const std::string& name = op.value();

  if (name == "invoke") {
    const auto cmd = member(req, name, "cmd");
    if (!cmd) return reject(cmd.error());
    const Json* args = req.find("args");
    auto outcome = commands_.dispatch(cmd.value(), args ? *args : Json(Json::Object{}));
    if (auto* task = std::get_if<BackgroundTask>(&outcome)) {
      return BackgroundRequest{[run = std::move(task->run)](const Cancellation& cancel, const Progress& progress) {
        const auto result = run(cancel, progress);
        return result ? resolve(result.value()) : reject(result.error());
      }};
    }
    const auto& result = std::get<Result<Json>>(outcome);
    return result ? resolve(result.value()) : reject(result.error());
  }
  if (name == "appCacheDir") return resolve(services_.appCacheDir());
  if (name == "join") {
    const Json* parts = req.find("parts");
    if (!parts || !parts->isArray()) return reject("join: missing or invalid argument `parts`");
    std::vector<std::string> texts;
    for (const auto& p : parts->asArray()) {
      if (!p.isString()) return reject("join: every part must be a string");
      texts.push_back(p.asString());
    }
    return resolve(PageServices::join(texts));
  }
  if (name == "writeBinaryFile") {
    const auto path = member(req, name, "path");
    if (!path) return reject(path.error());
    const auto encoded = member(req, name, "contents");
    if (!encoded) return reject(encoded.error());
    const auto bytes = base64Decode(encoded.value());
    if (!bytes) return reject(name + ": " + bytes.error());
    const auto done = services_.writeBinaryFile(path.value(), bytes.value());
    return done ? resolve(Json()) : reject(done.error());
  }
  if (name == "readBinaryFile") {
    const auto path = member(req, name, "path");
    if (!path) return reject(path.error());
    const auto bytes = services_.readBinaryFile(path.value());
    return bytes ? resolve(base64Encode(bytes.value())) : reject(bytes.error());
  }
  if (name == "removeFile") {
    const auto path = member(req, name, "path");
    if (!path) return reject(path.error());
    const auto done = services_.removeFile(path.value());
    return done ? resolve(Json()) : reject(done.error());
  }
  if (name == "message" || name == "confirm") {
    const auto text = member(req, name, "text");
    if (!text) return reject(text.error());
    return DialogRequest{name == "message" ? DialogRequest::Kind::Message : DialogRequest::Kind::Confirm,
                         text.value()};
  }
  return reject("service " + name + " is not offered to the page");
}

}  // namespace quorin
