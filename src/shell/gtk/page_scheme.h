// The desktop web view's orvane:// scheme: every request goes through the
// router; the page's files answer from memory, asset files stream from the
// open file.
#pragma once

#include "router/router.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace orvane {

// Registers the scheme on context, secure and CORS-enabled so module
// scripts, fetch and WebGL textures treat the page's files like those of an
// https origin. router may be null (every request is then 404).
void RegisterPageScheme(WebKitWebContext* context, const Router* router);

}  // namespace orvane
