// A GInputStream over a FileSpan: how the desktop web view's scheme handler
// streams an asset instead of holding the file in memory.
#pragma once

#include <memory>

#include "router/router.h"

typedef struct _GInputStream GInputStream;

namespace orvane {

// A new stream (caller owns the reference) that reads the span from its start
// and ends at its end; reads run on GIO's worker threads.
GInputStream* NewSpanStream(std::shared_ptr<const FileSpan> span);

}  // namespace orvane
