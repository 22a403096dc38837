// The AI requests of the reference server: /api/ai/analyze and /api/ai/redraw.
// A development stand-in for the maker's models, computed locally and
// deterministically from the picture so that the client can be built and
// tested without them. Both need a valid bearer token.
#pragma once

#include <httplib.h>

#include "store.h"

namespace refserver {

void ai_routes(httplib::Server& server, Store& store);

}  // namespace refserver
