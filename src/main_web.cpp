// orvane-web: the same application served to a browser on 127.0.0.1.
#include <malloc.h>
#include <unistd.h>

#include <iostream>

#include "app/command_line.h"
#include "app/host.h"
#include "router/page_files.h"
#include "shell/web/upload_paths.h"
#include "shell/web/web_shell.h"

namespace {

std::string CurrentFolder() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? buf : "/";
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kProgram = "orvane-web";
  orvane::CommandLine cl = orvane::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (auto status = orvane::AnswerCommandLine(cl, kProgram, true, std::cout, std::cerr)) return *status;
  orvane::LaunchRequest launch = orvane::ResolveLaunchPaths(cl.paths, CurrentFolder());
  orvane::ReportLaunchProblems(launch.problems, kProgram, std::cerr);

  // Buffers of a file's size come and go with each asset request; a fixed
  // threshold keeps them mapped and handed back on release, where glibc would
  // otherwise raise it and keep them in each pool thread's arena.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // Each of the server's many pool threads would otherwise get an arena of
  // its own, each keeping what its requests freed: two arenas kept the back
  // end at about two thirds of the memory over 200 shown assets.
  mallopt(M_ARENA_MAX, 2);
  orvane::EmbeddedPageFiles files;
  orvane::Host host(&files, ORVANE_FRAMELESS_SETTING);
  host.services().app.QueueLaunch(launch);
  orvane::WebShell shell(orvane::WebShellConfig::FromEnvironment());
  // Dropped files stay while the library lists them; those it no longer
  // lists, and those of a run that crashed, go at start and at stop. A
  // library that could not be read keeps every drop.
  auto sweepUploads = [&host] {
    orvane::PageSession& session = host.services().pageSession;
    const orvane::Json library = session.Get();
    if (!session.loadProblem().empty()) return;
    if (auto uploads = orvane::UploadsFolder(); uploads.ok()) orvane::SweepUploadRuns(*uploads, library);
  };
  sweepUploads();
  const int code = host.Run(shell);
  sweepUploads();
  return code;
}
