/*
 * Routes one request text to whatever answers it and turns the outcome into an Answer, a dialog to
 * show or work to run later. The text must pass the size limit, parse as an object and hold a
 * string "op" before anything is acted on. An "invoke" is offered to the recent-files service,
 * then to the kept-text service, then to the dispatcher, and the first to take it decides the
 * answer. The other operations are matched by name here.
 */
#include "app/bridge.h"

#include "app/host_error.h"

namespace quorin {
namespace {

// Text that is not valid UTF-8 (a path from the system, say) is written with U+FFFD in
// place of each bad sequence rather than failing the answer.
Answer resolve(const Json& value) { return {true, value.dump(-1, ' ', false, Json::error_handler_t::replace)}; }
Answer reject(std::string text) { return {false, std::move(text)}; }

// A string member of the request, or the rejection naming it.
Result<std::string> member(const Json& req, const std::string& op, const std::string& key) {
  const Json* v = findMember(req, key);
  if (!v || !v->is_string()) return Err{op + ": missing or invalid argument `" + key + "`"};
  return v->get<std::string>();
}

}  // namespace

Routed Bridge::handle(const std::string& request) const {
  // Checked before parsing, so an oversized text costs no parse.
  if (request.size() > kMaxRequestBytes)
    return reject(hostError(contract::errors::kRequestTooLarge, {{"limit", kMaxRequestBytes}}).text);
  const auto parsed = parseJson(request);
  if (!parsed || !parsed->is_object()) return reject("invalid bridge request");
  const Json& req = parsed.value();
  const auto op = member(req, "bridge", "op");
  if (!op) return reject(op.error());
  const std::string& name = op.value();

  if (name == "invoke") {
    const auto cmd = member(req, name, "cmd");
    if (!cmd) return reject(cmd.error());
    const Json* args = findMember(req, "args");
    if (recent_) {
      // Two layers: an empty outer value means the service does not handle this command and the
      // search goes on; the inner result is the command's success or error. Absent arguments are
      // passed as an empty object.
      if (auto answer = recent_->handle(cmd.value(), args ? *args : Json::object()))
        return *answer ? resolve(answer->value()) : reject(answer->error());
    }
    if (kept_) {
      if (auto answer = kept_->handle(cmd.value(), args ? *args : Json::object()))
        return *answer ? resolve(answer->value()) : reject(answer->error());
    }
    auto outcome = commands_.dispatch(cmd.value(), args ? *args : Json::object());
    if (auto* task = std::get_if<BackgroundTask>(&outcome)) {
      // The task is moved into the closure, which holds nothing of this Bridge or of the request,
      // so it can run after handle has returned. Its result becomes an Answer on the thread that
      // runs it.
      return BackgroundRequest{[run = std::move(task->run)](const Cancellation& cancel, const Progress& progress) {
        const auto result = run(cancel, progress);
        return result ? resolve(result.value()) : reject(result.error());
      }};
    }
    const auto& result = std::get<Result<Json>>(outcome);
    return result ? resolve(result.value()) : reject(result.error());
  }
  // With no launch file object, this and the next operation answer JSON null, which is a success
  // and not a rejection.
  if (name == "launchFile") return resolve(launch_ ? launch_->announce() : Json());
  if (name == "droppedFile") return resolve(launch_ ? launch_->offerDropped() : Json());
  if (name == "appCacheDir") return resolve(services_.appCacheDir());
  if (name == "join") {
    const Json* parts = findMember(req, "parts");
    if (!parts || !parts->is_array()) return reject("join: missing or invalid argument `parts`");
    std::vector<std::string> texts;
    // One part that is not a string rejects the whole request; nothing is joined from the rest.
    for (const auto& p : *parts) {
      if (!p.is_string()) return reject("join: every part must be a string");
      texts.push_back(p.get<std::string>());
    }
    return resolve(PageServices::join(texts));
  }
  if (name == "removeFile") {
    const auto path = member(req, name, "path");
    if (!path) return reject(path.error());
    const auto done = services_.removeFile(path.value());
    // Success carries no data, so the page receives null.
    return done ? resolve(Json()) : reject(done.error());
  }
  if (name == "message" || name == "confirm") {
    const auto text = member(req, name, "text");
    if (!text) return reject(text.error());
    return DialogRequest{name == "message" ? DialogRequest::Kind::Message : DialogRequest::Kind::Confirm, text.value()};
  }
  return reject("service " + name + " is not offered to the page");
}

}  // namespace quorin
