// Serves the embedded page through the "orvane" URI scheme: every request is answered from the
// asset table, an unknown path with index.html. Nothing is read from disk or the network.
#pragma once

#include "shell/compat.h"

namespace shell {

// Registers the scheme on the context and marks it secure and CORS-enabled, so module
// scripts, the rendering worker, fetch and WebAssembly work as on an https origin.
void register_asset_scheme(WebKitWebContext* context);

}  // namespace shell
