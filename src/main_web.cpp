// orvane-web: the same application served to a browser on 127.0.0.1.
#include <malloc.h>

#include "app/host.h"
#include "router/page_files.h"
#include "shell/web/web_shell.h"

int main() {
  // Buffers of a file's size come and go with each asset request; a fixed
  // threshold keeps them mapped and handed back on release, where glibc would
  // otherwise raise it and keep them in each pool thread's arena.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  orvane::EmbeddedPageFiles files;
  orvane::Host host(&files, ORVANE_FRAMELESS_SETTING);
  orvane::WebShell shell(orvane::WebShellConfig::FromEnvironment());
  return host.Run(shell);
}
