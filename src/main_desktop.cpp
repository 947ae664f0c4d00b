// orvane: the desktop application (GTK window with a WebKit view). One window
// per session: a second start hands its paths to the running window over the
// session bus and ends with the status of that hand-over.
#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <thread>

#include "app/command_line.h"
#include "app/host.h"
#include "router/page_files.h"
#include "shell/gtk/gtk_shell.h"

namespace {

constexpr const char* kProgram = "orvane";
constexpr const char* kApplicationId = "org.orvane.Orvane";

// Made by the first instance only: a start that hands over needs no services.
struct Launcher {
  orvane::EmbeddedPageFiles files;
  std::unique_ptr<orvane::Host> host;
  std::unique_ptr<orvane::GtkShell> shell;
};

// Runs in the first instance for its own start and for every later start
// that found it on the bus; cmdline speaks to the terminal of that start.
int OnCommandLine(GApplication*, GApplicationCommandLine* cmdline, gpointer data) {
  auto* launcher = static_cast<Launcher*>(data);
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(cmdline, &argc);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  g_strfreev(argv);
  // Help, version and unknown options were answered before the hand-over.
  orvane::CommandLine cl = orvane::ParseCommandLine(args);
  const gchar* cwd = g_application_command_line_get_cwd(cmdline);
  orvane::LaunchRequest launch = orvane::ResolveLaunchPaths(cl.paths, cwd ? cwd : "/");
  for (const std::string& problem : launch.problems)
    g_application_command_line_printerr(cmdline, "%s: %s\n", kProgram, problem.c_str());
  if (launcher->host) {
    launcher->host->services().app.QueueLaunch(launch);
    launcher->shell->Present();
    return launch.problems.empty() ? 0 : 1;
  }
  launcher->host = std::make_unique<orvane::Host>(&launcher->files, ORVANE_FRAMELESS_SETTING);
  launcher->shell = std::make_unique<orvane::GtkShell>();
  launcher->host->services().app.QueueLaunch(launch);
  // The window's main loop runs here; later starts reach this handler
  // again from inside it.
  return launcher->host->Run(*launcher->shell);
}

// After an update the new process starts while the old one still holds the
// name; it waits (up to 15 s) for the old one to go rather than hand over to it.
void WaitForPreviousInstance() {
  const char* handover = std::getenv(orvane::kDesktopHandoverVariable);
  if (!handover || std::strcmp(handover, "1") != 0) return;
  ::unsetenv(orvane::kDesktopHandoverVariable);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  for (int i = 0; i < 150; ++i) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", kApplicationId), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    if (!owned) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  g_object_unref(bus);
}

}  // namespace

int main(int argc, char** argv) {
  orvane::CommandLine cl = orvane::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (auto status = orvane::AnswerCommandLine(cl, kProgram, false, std::cout, std::cerr)) return *status;

  // GApplication looks at the arguments too: hand it only paths, none of
  // which can look like an option ("-x" becomes "/cwd/-x").
  std::vector<std::string> forwarded{argv[0]};
  gchar* cwd = g_get_current_dir();
  for (const std::string& p : cl.paths) {
    if (!p.empty() && p[0] == '-') forwarded.push_back(std::string(cwd) + "/" + p);
    else forwarded.push_back(p);
  }
  g_free(cwd);
  std::vector<char*> forwardedArgv;
  for (std::string& a : forwarded) forwardedArgv.push_back(a.data());
  forwardedArgv.push_back(nullptr);

  WaitForPreviousInstance();
  Launcher launcher;
  // Without a session bus GLib runs this as an instance of its own.
  GApplication* app = g_application_new(kApplicationId, G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app, "command-line", G_CALLBACK(OnCommandLine), &launcher);
  int status = g_application_run(app, static_cast<int>(forwarded.size()), forwardedArgv.data());
  g_object_unref(app);
  return status;
}
