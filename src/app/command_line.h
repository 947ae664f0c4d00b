// The command line both executables share: `orvane [OPTION...] [PATH...]`.
// Parsing and the texts live here, apart from the shells, so both read the
// same options and the tests can check them without a window.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct CommandLine {
  enum class Action { Run, Help, Version, UsageError };
  Action action = Action::Run;
  std::vector<std::string> paths;  // as given, in order
  std::string error;               // for UsageError: what was wrong
};

// args excludes the program name. "--" ends the options; a lone "-" and
// anything not starting with "-" is a path.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// "Usage: PROGRAM [OPTION...] [PATH...]"
std::string UsageLine(std::string_view program);
// What `--help` prints: usage, options, environment variables and where the
// settings live. web selects the browser shell's variables.
std::string HelpText(std::string_view program, bool web);
// What `--version` prints: the program and the version the About dialog shows.
std::string VersionText(std::string_view program);

// Exit status for a command line that cannot be understood.
inline constexpr int kUsageExitStatus = 2;

// Prints what a help, version or faulty command line asks for and answers
// the exit status; nothing (the program runs) for Run.
std::optional<int> AnswerCommandLine(const CommandLine& cl, std::string_view program, bool web, std::ostream& out,
                                     std::ostream& err);

// Lines on standard error for the paths that open nothing.
void ReportLaunchProblems(const std::vector<std::string>& problems, std::string_view program, std::ostream& err);

}  // namespace orvane
