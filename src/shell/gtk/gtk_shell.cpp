#include "shell/gtk/gtk_shell.h"

namespace orvane {

Status GtkShell::Run(const WindowOptions&) { return Error("desktop shell not built yet"); }

}  // namespace orvane
