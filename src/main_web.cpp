// orvane-web: the same application served to a browser on 127.0.0.1.
#include "app/host.h"
#include "router/page_files.h"
#include "shell/web/web_shell.h"

int main() {
  orvane::EmbeddedPageFiles files;
  orvane::Host host(&files, ORVANE_FRAMELESS_SETTING);
  orvane::WebShell shell(orvane::WebShellConfig::FromEnvironment());
  return host.Run(shell);
}
