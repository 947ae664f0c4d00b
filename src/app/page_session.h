// What the page showed in this run — the imported asset records, the active
// one and the view mode — so that a reloaded page can show it again. Memory
// only: a new process starts empty.
#pragma once

#include <mutex>

#include "bridge/bridge.h"
#include "support/json.h"
#include "support/result.h"

namespace orvane {

class PageSession {
 public:
  // {"assets": [records], "activeId": text or null, "viewMode": text}
  Json Get() const;
  // Replaces the whole record; anything but that shape is refused.
  Status Set(const Json& state);

  // "main.PageSession.Get" and "main.PageSession.Set".
  void Bind(Bridge& bridge);

 private:
  mutable std::mutex mu_;
  Json assets_ = Json::array();
  Json activeId_ = nullptr;
  std::string viewMode_ = "DASHBOARD";
};

}  // namespace orvane
