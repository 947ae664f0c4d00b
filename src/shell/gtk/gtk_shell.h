// The desktop shell: a GTK 3 window hosting a WebKitGTK view.
#pragma once

#include "shell/shell.h"

namespace orvane {

class GtkShell : public Shell {
 public:
  Status Run(const WindowOptions& options) override;
};

}  // namespace orvane
