#include "remote/token_store.h"

#include <libsecret/secret.h>

namespace orvane {

namespace {

const SecretSchema* Schema() {
  static const SecretSchema schema = {
      "org.orvane.GitHubToken",
      SECRET_SCHEMA_NONE,
      {{"scope", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// The words for a secret store that cannot be reached; the cause is GLib's
// own message, which never holds the secret.
Error Unavailable(const char* what, GError* error) {
  std::string cause = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return Error(std::string(what) + ": no secret store (Secret Service) is available on this desktop (" + cause + ")");
}

// The Secret Service lives on the session bus. Without a bus address GLib
// would autolaunch a bus of its own (and a keyring that can only prompt);
// a desktop session always names its bus, so none named means no store.
bool SessionBusNamed() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  gchar* bus = g_build_filename(runtime, "bus", nullptr);
  const bool exists = g_file_test(bus, G_FILE_TEST_EXISTS);
  g_free(bus);
  return exists;
}

Error NoBus(const char* what) {
  return Error(std::string(what) + ": no secret store (Secret Service) is available on this desktop (no session bus)");
}

}  // namespace

Status TokenStore::Store(const std::string& scope, const std::string& token) {
  if (!SessionBusNamed()) return NoBus("the token was not stored");
  GError* error = nullptr;
  const std::string label = "ORVANE GitHub token (" + scope + ")";
  gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), token.c_str(), nullptr,
                                           &error, "scope", scope.c_str(), nullptr);
  if (!ok || error) return Unavailable("the token was not stored", error);
  return Ok();
}

Result<std::string> TokenStore::Lookup(const std::string& scope) {
  if (!SessionBusNamed()) return NoBus("the token cannot be read");
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(Schema(), nullptr, &error, "scope", scope.c_str(), nullptr);
  if (error) {
    if (secret) secret_password_free(secret);
    return Unavailable("the token cannot be read", error);
  }
  if (!secret) return std::string();
  std::string token = secret;
  secret_password_free(secret);
  return token;
}

Status TokenStore::Clear(const std::string& scope) {
  if (!SessionBusNamed()) return NoBus("the token was not removed");
  GError* error = nullptr;
  secret_password_clear_sync(Schema(), nullptr, &error, "scope", scope.c_str(), nullptr);
  if (error) return Unavailable("the token was not removed", error);
  return Ok();
}

}  // namespace orvane
