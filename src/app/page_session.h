// The library the page shows — the imported asset records, where they came
// from, the active one, the view mode, each asset's view, the background and
// the recent folders — kept in memory for a reloaded page and in
// "library.json" in the configuration folder for the next start.
//
// The file is versioned, replaced whole under its lock and read tolerantly:
// a missing file starts empty; one that cannot be understood is moved aside
// ("library.json.unreadable-<time>") before anything is written; one that
// cannot be read at all is never written over.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "bridge/bridge.h"
#include "support/json.h"
#include "support/result.h"

namespace orvane {

inline constexpr const char* kLibraryFileName = "library.json";
inline constexpr int kLibraryVersion = 1;

// The members a library holds, each with its empty value.
Json EmptyLibrary();

// Checks the members present in state (all of them when whole is set).
Status CheckLibraryShape(const Json& state, bool whole);

class PageSession {
 public:
  // libraryPath empty: "library.json" in the application's config folder.
  explicit PageSession(std::string libraryPath = "");

  // Every member of EmptyLibrary(), as last set or as the file held.
  Json Get() const;
  // Replaces the members present in state and saves the library; a state of
  // the wrong shape is refused and changes nothing.
  Status Set(const Json& state);
  // Forgets the assets, their views, the active one and the imports; the
  // background and the recent folders stay.
  Status Clear();

  // Why the file was not loaded as it was, if it was not ("" otherwise).
  std::string loadProblem() const;

  // "main.PageSession.Get", ".Set" and ".Clear".
  void Bind(Bridge& bridge);

 private:
  void LoadOnce() const;
  Status SaveLocked() const;

  mutable std::string path_;
  mutable std::mutex mu_;
  mutable bool loaded_ = false;
  // Set when the file exists but could not be read: it is never overwritten.
  mutable std::optional<Error> unreadable_;
  mutable std::string problem_;
  mutable Json state_;
};

}  // namespace orvane
