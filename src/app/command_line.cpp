/*
 * Turns the arguments into one action plus a list of paths, and answers the actions that need no
 * window. ParseCommandLine only decides and prints nothing; AnswerCommandLine then writes the text
 * and gives an exit status, or gives none when the program should go on. The output streams are
 * passed in, so the caller chooses where the text goes.
 */
#include "app/command_line.h"

#include <ostream>

#include "update/app_metadata.h"

namespace orvane {

// Options and paths may be mixed in any order. For "--help a --bad" the help request and the path
// are dropped and the result is a usage error about --bad.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  bool options = true;
  for (const std::string& a : args) {
    // Only the first "--" is swallowed; a second one arrives with options off and is kept as a
    // path.
    if (options && a == "--") {
      options = false;
    } else if (options && (a == "--help" || a == "-h")) {
      // The first of --help and --version decides; later paths do not matter.
      if (cl.action == CommandLine::Action::Run) cl.action = CommandLine::Action::Help;
    } else if (options && (a == "--version" || a == "-V")) {
      if (cl.action == CommandLine::Action::Run) cl.action = CommandLine::Action::Version;
    } else if (options && a.size() > 1 && a[0] == '-') {
      // An unknown option wins over everything: the user meant something
      // this program does not do.
      return CommandLine{CommandLine::Action::UsageError, {}, "unknown option: " + a};
    } else {
      // A lone "-", an empty argument and everything after "--" end up here as well.
      cl.paths.push_back(a);
    }
  }
  return cl;
}

std::string UsageLine(std::string_view program) {
  return "Usage: " + std::string(program) + " [OPTION...] [PATH...]";
}

// The text is put together in pieces because some paragraphs suit only one shell: the note on an
// already running window is for the desktop, the port and token variables are for the browser
// shell.
std::string HelpText(std::string_view program, bool web) {
  std::string p(program);
  std::string text = UsageLine(program) + "\n";
  text += web ? "Serve ORVANE, the Spine animation viewer, to a browser on 127.0.0.1 and open each PATH.\n"
              : "Open each PATH in ORVANE, the Spine animation viewer.\n";
  text +=
      "\n"
      "A PATH may be a folder (its whole tree is scanned, as Bulk Import does) or a\n"
      "skeleton (.json, .skel), atlas (.atlas) or page image (.png) file, which opens\n"
      "the asset it belongs to. The viewer shows the asset of the first PATH. A PATH\n"
      "that does not exist or holds no Spine asset is reported on standard error and\n"
      "in the log console; the others still open.\n";
  if (!web)
    text +=
        "\n"
        "When ORVANE is already running, its window opens the PATHs and comes to the\n"
        "front; this command then ends (status 0, or 1 when a PATH was not opened).\n";
  text +=
      "\n"
      "Options:\n"
      "  -h, --help     print this help and exit\n"
      "  -V, --version  print the version and exit\n"
      "  --             treat everything after it as a PATH\n"
      "\n"
      "Environment:\n"
      "  ORVANE_IMPORT_FOLDER  a folder tree to scan at start, like a PATH\n";
  if (web)
    text +=
        "  ORVANE_WEB_PORT       the port to listen on (default: any free port)\n"
        "  ORVANE_WEB_TOKEN      the access token (default: a new one each start)\n";
  text +=
      "  ORVANE_GITHUB_API_URL, ORVANE_GITHUB_RAW_URL, ORVANE_GITHUB_WEB_URL,\n"
      "  ORVANE_CDN_URL, ORVANE_UPDATE_MANIFEST_URL\n"
      "                        base URLs of the outside services (scheme, host, port)\n"
      "  XDG_CONFIG_HOME       where the settings folder lives (default: ~/.config)\n"
      "\n"
      "Settings, remote sources and caches live in $XDG_CONFIG_HOME/Orvane\n"
      "(~/.config/Orvane when XDG_CONFIG_HOME is not set).\n"
      "\n"
      "Exit status: 0 when ORVANE ran and ended normally, 1 when it could not start,\n"
      "2 for an option it does not know.\n";
  return text;
}

std::string VersionText(std::string_view program) {
  auto meta = ParseAppMetadata();
  // Unreadable metadata gives the word "unknown" instead of an error, so --version still prints a
  // line and exits with status 0.
  std::string version = meta.ok() ? meta.value().displayVersion : std::string("unknown");
  return std::string(program) + " " + version + "\n";
}

std::optional<int> AnswerCommandLine(const CommandLine& cl, std::string_view program, bool web, std::ostream& out,
                                     std::ostream& err) {
  switch (cl.action) {
    case CommandLine::Action::Run:
      return std::nullopt;
    case CommandLine::Action::Help:
      out << HelpText(program, web) << std::flush;
      return 0;
    case CommandLine::Action::Version:
      out << VersionText(program) << std::flush;
      return 0;
    case CommandLine::Action::UsageError:
      // The complaint goes to err, not out, and has the form "PROGRAM: unknown option: -x"
      // followed by the usage line.
      err << program << ": " << cl.error << "\n"
          << UsageLine(program) << "\n"
          << "Try '" << program << " --help' for more information.\n"
          << std::flush;
      return kUsageExitStatus;
  }
  // Each listed action returns inside the switch, so this is reached only by a value outside the
  // enumeration, which is treated like Run.
  return std::nullopt;
}

void ReportLaunchProblems(const std::vector<std::string>& problems, std::string_view program, std::ostream& err) {
  // Each problem gets its own line with the program's name in front; an empty list prints nothing.
  for (const std::string& p : problems) err << program << ": " << p << "\n";
  err << std::flush;
}

}  // namespace orvane
