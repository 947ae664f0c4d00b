#include "app/page_session.h"

namespace orvane {

Json PageSession::Get() const {
  std::lock_guard<std::mutex> lock(mu_);
  return {{"assets", assets_}, {"activeId", activeId_}, {"viewMode", viewMode_}};
}

Status PageSession::Set(const Json& state) {
  if (!state.is_object()) return Error("session state must be an object");
  const Json assets = state.value("assets", Json::array());
  const Json active = state.value("activeId", Json(nullptr));
  const Json mode = state.value("viewMode", Json("DASHBOARD"));
  if (!assets.is_array()) return Error("session assets must be a list");
  for (const Json& a : assets)
    if (!a.is_object() || !a.contains("id") || !a["id"].is_string())
      return Error("every session asset needs a text id");
  if (!active.is_null() && !active.is_string()) return Error("session activeId must be a text or null");
  if (!mode.is_string()) return Error("session viewMode must be a text");
  std::lock_guard<std::mutex> lock(mu_);
  assets_ = assets;
  activeId_ = active;
  viewMode_ = mode.get<std::string>();
  return Ok();
}

void PageSession::Bind(Bridge& bridge) {
  bridge.BindRaw("main.PageSession.Get", [this](const Json&) { return CallOutcome::Value(Get()); });
  bridge.BindRaw("main.PageSession.Set", [this](const Json& args) {
    Status s = Set(args.is_array() && !args.empty() ? args[0] : Json(nullptr));
    return s ? CallOutcome::Value(nullptr) : CallOutcome::Fail(s.error().message());
  });
}

}  // namespace orvane
