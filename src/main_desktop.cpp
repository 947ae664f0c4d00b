// orvane: the desktop application (GTK window with a WebKit view).
#include "app/host.h"
#include "router/page_files.h"
#include "shell/gtk/gtk_shell.h"

int main() {
  orvane::EmbeddedPageFiles files;
  orvane::Host host(&files, ORVANE_FRAMELESS_SETTING);
  orvane::GtkShell shell;
  return host.Run(shell);
}
