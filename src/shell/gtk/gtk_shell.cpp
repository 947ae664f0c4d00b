/*
 * Runs the GTK window that hosts the page and carries traffic between the page and the
 * application. Script messages from the page are parsed and dispatched to the bridge or to window
 * actions, and answers and events return as scripts evaluated in the view. GTK is touched on the
 * main thread, so the public methods that may be called elsewhere queue their work with RunOnMain,
 * and dialogs use Ask to wait for a result. Closing the window clears the window and view
 * pointers, which queued work checks before using them.
 */
#include "shell/gtk/gtk_shell.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
// Xlib's macro would shadow orvane::Status.
#undef Status
#endif
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/gtk/desktop_protocol.h"
#include "shell/gtk/page_scheme.h"

namespace orvane {

namespace {

constexpr int kInitialWidth = 1280;
constexpr int kInitialHeight = 800;

// Queues fn on the GTK main loop. Calls queued from one thread run in order.
void RunOnMain(std::function<void()> fn) {
  // The function moves to the heap because this call returns before it runs. The destroy notify
  // frees it when the source is removed, and the default priority puts it ahead of idle work such
  // as redraws.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// A dialog answered once: by its response, or as cancelled when it goes away
// without one (its parent window closed).
struct DialogCall {
  std::function<void(GtkDialog* dialog, int response)> answer;
  // Destroying an answered dialog emits "destroy" as well, and this flag keeps that second signal
  // from answering again.
  bool done = false;
};

// Both signal handlers share one DialogCall. A response answers and then destroys the dialog; a
// dialog destroyed first is answered by the second handler. The call is freed with the "destroy"
// handler's closure, so nothing may use it after gtk_widget_destroy.
void ShowDialog(GtkWidget* dialog, std::function<void(GtkDialog*, int)> answer) {
  auto* call = new DialogCall{std::move(answer)};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* c = static_cast<DialogCall*>(data);
                     if (!c->done) {
                       c->done = true;
                       c->answer(d, response);
                     }
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   call);
  g_signal_connect_data(
      dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* c = static_cast<DialogCall*>(data);
        if (!c->done) {
          c->done = true;
          // The dialog is already being torn down, so the answer gets null in its place and must
          // check before reading a choice from it.
          c->answer(nullptr, GTK_RESPONSE_CANCEL);
        }
      }),
      call, [](gpointer data, GClosure*) { delete static_cast<DialogCall*>(data); }, GConnectFlags(0));
  gtk_widget_show(dialog);
}

GtkWidget* NewChooser(GtkWindow* parent, const std::string& title, const char* fallbackTitle,
                      GtkFileChooserAction action, const char* acceptLabel) {
  GtkWidget* d = gtk_file_chooser_dialog_new(title.empty() ? fallbackTitle : title.c_str(), parent, action,
                                             "_Cancel", GTK_RESPONSE_CANCEL, acceptLabel, GTK_RESPONSE_ACCEPT,
                                             nullptr);
  gtk_window_set_modal(GTK_WINDOW(d), TRUE);
  // Closing the parent takes the dialog with it, which ShowDialog then reports as a cancel, so
  // whoever waits in Ask is released.
  gtk_window_set_destroy_with_parent(GTK_WINDOW(d), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
  return d;
}

void ApplyChooserOptions(GtkWidget* dialog, const OpenDialogOptions& o) {
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (!o.defaultDirectory.empty()) gtk_file_chooser_set_current_folder(chooser, o.defaultDirectory.c_str());
  for (const auto& f : o.filters) {
    auto patterns = desktop::SplitPatterns(f.pattern);
    // A pattern such as " ; " splits into nothing, and a filter without patterns would match no
    // file.
    if (patterns.empty()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.displayName.empty() ? f.pattern.c_str() : f.displayName.c_str());
    for (const auto& p : patterns) gtk_file_filter_add_pattern(filter, p.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

// An empty string stands for a cancel, for a dialog that has gone, and for a choice without a
// local file name.
std::string ChosenFile(GtkDialog* dialog, int response) {
  std::string path;
  if (!dialog || response != GTK_RESPONSE_ACCEPT) return path;
  if (char* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
    path = f;
    g_free(f);
  }
  return path;
}

}  // namespace

struct GtkShell::Impl {
  GtkShell* owner = nullptr;
  WindowOptions options;
  // Set by Run and cleared by OnDestroy, both on the main thread. Functions queued earlier can
  // still run after the window has closed, so they test these pointers when they run, not when
  // they are queued.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::thread::id mainThread;
  // Atomic because Ask reads it from worker threads while Run changes it.
  std::atomic<bool> running{false};
  bool debugBridge = false;

  // Guards the background colour, which SetBackgroundColour writes on the caller's thread and
  // OnDraw reads on the main thread.
  std::mutex mu;
  Colour background;

  Colour Background() {
    std::lock_guard<std::mutex> lock(mu);
    return background;
  }

  void Evaluate(const std::string& script) {
    if (!view) return;
    // No completion callback is given, so the script's result and any error it throws are not
    // reported here.
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  // Runs start on the main thread and waits until it calls finish. Used by
  // the dialogs, which services open from their worker threads. Without a
  // window the answer is the empty (cancelled) value.
  template <class T>
  T Ask(std::function<void(GtkWindow* parent, std::function<void(T)> finish)> start) {
    struct Waiter {
      std::mutex mu;
      std::condition_variable cv;
      std::optional<T> value;
    };
    // Shared between the waiting caller and every copy of finish, so the mutex and condition
    // variable stay alive even if the caller returns while finish is still notifying.
    auto waiter = std::make_shared<Waiter>();
    std::function<void(T)> finish = [waiter](T v) {
      std::lock_guard<std::mutex> lock(waiter->mu);
      // The first answer wins; a later call to finish leaves the value alone.
      if (!waiter->value) waiter->value = std::move(v);
      waiter->cv.notify_all();
    };
    auto begin = [this, start, finish] {
      if (!window) return finish(T{});
      start(GTK_WINDOW(window), finish);
    };
    // The main thread cannot block here, because the dialog needs its loop to be drawn and
    // answered. It runs the loop one blocking iteration at a time instead, so other signals and
    // queued functions, even one that closes the window, can run before Ask returns.
    if (std::this_thread::get_id() == mainThread) {
      begin();
      for (;;) {
        {
          std::lock_guard<std::mutex> lock(waiter->mu);
          if (waiter->value) return std::move(*waiter->value);
        }
        g_main_context_iteration(nullptr, TRUE);
      }
    }
    // Outside the running period no loop would pick up the queued start, and a worker would wait
    // for an answer that never comes.
    if (!running) return T{};
    RunOnMain(begin);
    std::unique_lock<std::mutex> lock(waiter->mu);
    waiter->cv.wait(lock, [&] { return waiter->value.has_value(); });
    return std::move(*waiter->value);
  }

  void HandleMessage(const desktop::PageMessage& m) {
    if (!m.refused.empty()) {
      // Over a limit: a call is answered with the reason, an event dropped.
      if (m.kind == "call") Evaluate(desktop::ResolveScript(m.id, CallOutcome::Fail(m.refused)));
      else std::cerr << "page message refused: " << m.refused << std::endl;
      return;
    }
    if (m.kind == "call") {
      if (debugBridge) std::cout << "BRIDGE CALL: " << m.name << std::endl;
      if (!options.bridge) {
        Evaluate(desktop::ResolveScript(m.id, CallOutcome::Fail("no bridge")));
        return;
      }
      // The message is a local of OnScriptMessage and may be gone when the outcome arrives, so the
      // id is copied. The completion may also run on another thread, hence the hop through
      // RunOnMain before touching the view.
      options.bridge->InvokeAsync(m.name, m.args, [this, id = m.id](CallOutcome outcome) {
        std::string script = desktop::ResolveScript(id, outcome);
        RunOnMain([this, script] { Evaluate(script); });
      });
    } else if (m.kind == "emit") {
      // An event sent by the page goes back out through EmitEvent, so the page's own listeners
      // receive it too.
      owner->EmitEvent(m.name, m.args);
    } else if (m.op == "maximise") {
      owner->WindowMaximise();
    } else if (m.op == "minimise") {
      owner->WindowMinimise();
    } else if (m.op == "quit") {
      owner->Quit();
    } else if (m.op == "open_url") {
      owner->BrowserOpenURL(m.arg);
    } else if (m.op == "drag") {
      BeginMoveDrag();
    }
  }

  // The page's top bar is the window's drag region: a press there moves the window.
  void BeginMoveDrag() {
    if (!window) return;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    int x = 0, y = 0;
    // The request comes as a script message without a GDK event, so the root coordinates are read
    // from the pointer now. The 1 below is the primary mouse button, which the window manager
    // expects to be held during the move.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window), 1, x, y, GDK_CURRENT_TIME);
  }

  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    // The page is transparent: this colour is what shows behind it.
    Colour c = static_cast<Impl*>(data)->Background();
    cairo_save(cr);
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
    // SOURCE replaces the pixels together with their alpha, while the default operator would blend
    // the colour over what is there. With alpha 0 the window really becomes clear.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    // FALSE lets the drawing go on to the child widgets; TRUE would stop it and leave the menu and
    // the page undrawn.
    return FALSE;
  }

  static void OnDestroy(GtkWidget*, gpointer data) {
    auto* s = static_cast<Impl*>(data);
    s->window = nullptr;
    s->view = nullptr;
    // Run also destroys the window after gtk_main has returned. The level is then 0, and there is
    // no loop left to quit.
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    std::optional<desktop::PageMessage> message = desktop::ParsePageMessage(text ? text : "");
    // The parsed message holds its own copies of the strings, so the text can be freed before it
    // is handled.
    g_free(text);
    if (message) static_cast<Impl*>(data)->HandleMessage(*message);
  }

  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    // FALSE leaves the decision to WebKit's default handling, as for the response checks that also
    // arrive here.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri || !(g_str_has_prefix(uri, "http:") || g_str_has_prefix(uri, "https:"))) return FALSE;
    // The bridge belongs to the application's own page: web links open in
    // the system browser instead of replacing it.
    webkit_policy_decision_ignore(decision);
    // A navigation started by script without a click or key press is dropped and does not open the
    // browser.
    if (webkit_navigation_action_is_user_gesture(action)) static_cast<Impl*>(data)->owner->BrowserOpenURL(uri);
    return TRUE;
  }

  static void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    std::cerr << "WEB VIEW PROCESS ENDED: "
              << (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ended (memory limit or request)") << std::endl;
  }

  // Drops of files and folders are taken before the web view sees them: the
  // page could not learn their paths, and the view would open the file in
  // place of the page. Other drops (text dragged inside the page) pass on.
  bool dropPending = false;

  static GtkTargetList* UriTargets() {
    static const GtkTargetEntry entry = {const_cast<gchar*>("text/uri-list"), 0, 0};
    // Built on first use and kept for the life of the process, so callers must not release it.
    static GtkTargetList* list = gtk_target_list_new(&entry, 1);
    return list;
  }

  // Without a URI list among the offered types, the drop is left to the view. Otherwise the flag
  // is set before the data is requested, because the answer comes through "drag-data-received",
  // where OnDragDataReceived has to tell it from the view's own requests.
  static gboolean OnDragDrop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    GdkAtom target = gtk_drag_dest_find_target(widget, context, UriTargets());
    if (target == GDK_NONE) return FALSE;
    static_cast<Impl*>(data)->dropPending = true;
    gtk_drag_get_data(widget, context, target, time);
    g_signal_stop_emission_by_name(widget, "drag-drop");
    return TRUE;
  }

  static void OnDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                                 guint, guint time, gpointer data) {
    auto* s = static_cast<Impl*>(data);
    // Data the view asked for while the pointer moved is the view's.
    if (!s->dropPending) return;
    // One drop claims one delivery; left set, the flag would also swallow the next data the view
    // asks for.
    s->dropPending = false;
    std::vector<std::string> uris;
    if (gchar** list = selection ? gtk_selection_data_get_uris(selection) : nullptr) {
      for (gchar** u = list; *u; ++u) uris.emplace_back(*u);
      g_strfreev(list);
    }
    // The source is told the drop succeeded when at least one URI came. The FALSE after it says
    // not to delete the original, since this is not a move.
    if (context) gtk_drag_finish(context, !uris.empty(), FALSE, time);
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    s->owner->ReceiveDroppedUris(uris);
  }

  static void OnMenuItem(GtkMenuItem*, gpointer data) {
    const auto* item = static_cast<const MenuItem*>(data);
    // An item marked as quitting ends the loop and its action is not run, even if it has one.
    if (item->quits) {
      if (gtk_main_level() > 0) gtk_main_quit();
    } else if (item->action) {
      item->action();
    }
  }

  GtkWidget* BuildMenuBar(GtkAccelGroup* accel) {
    GtkWidget* bar = gtk_menu_bar_new();
    GtkWidget* top = gtk_menu_item_new_with_label(options.menu.title.c_str());
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accel);
    for (const MenuItem& item : options.menu.items) {
      if (item.separator) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
        continue;
      }
      GtkWidget* w = gtk_menu_item_new_with_label(item.label.c_str());
      if (!item.accelerator.empty()) {
        // The accelerator is a key name without modifiers and Ctrl is added here: "q" becomes
        // Ctrl+Q. An unknown name yields VoidSymbol, and the item then stays without a shortcut.
        guint key = gdk_keyval_from_name(item.accelerator.c_str());
        if (key != GDK_KEY_VoidSymbol && key != 0)
          gtk_widget_add_accelerator(w, "activate", accel, key, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
      }
      // The handler keeps the address of an element inside options.menu.items, so that vector must
      // not be changed or replaced while the menu exists.
      g_signal_connect(w, "activate", G_CALLBACK(OnMenuItem), const_cast<MenuItem*>(&item));
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    return bar;
  }

  WebKitWebView* BuildWebView() {
    WebKitWebContext* context = webkit_web_context_get_default();
    // The scheme has to be known to the context before Run loads the page URI through it.
    RegisterPageScheme(context, options.router);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Connected before the handler is registered, so no early message is missed. The signal's
    // detail must equal the registered name, which is also the name the page posts to.
    g_signal_connect(content, "script-message-received::orvane", G_CALLBACK(OnScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler(content, "orvane");

    auto* v = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
    // The view keeps its own reference to the manager, so the one from creation is given up.
    g_object_unref(content);

    WebKitSettings* settings = webkit_web_view_get_settings(v);
    webkit_settings_set_enable_webgl(settings, TRUE);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    if (debugBridge) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

    // A fully clear view background lets the colour painted by OnDraw show through the page.
    GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(v, &clear);

    g_signal_connect(v, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(v, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), this);
    g_signal_connect(v, "drag-drop", G_CALLBACK(OnDragDrop), this);
    g_signal_connect(v, "drag-data-received", G_CALLBACK(OnDragDataReceived), this);
    return v;
  }
};

GtkShell::GtkShell() : impl_(std::make_unique<Impl>()) { impl_->owner = this; }

GtkShell::~GtkShell() = default;

// Blocks the calling thread, which becomes the main thread, until the loop ends. The order
// matters: GTK is initialised first, the window and view are built next, then dialogs are allowed,
// the startup callback runs, and the page is loaded last.
Status GtkShell::Run(const WindowOptions& options) {
  Impl& s = *impl_;
  g_set_prgname("orvane");
  // The checking form reports a missing display as a failure, where gtk_init would end the
  // process.
  if (!gtk_init_check(nullptr, nullptr))
    return Error("cannot open the desktop window: no graphical display is available");
  g_set_application_name(options.title.empty() ? "ORVANE" : options.title.c_str());
  // The window is near black: the light theme's dark menu text would vanish.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

  // The copy has to outlive the caller's options, because the menu items point into it and
  // messages reach the bridge through it.
  s.options = options;
  s.mainThread = std::this_thread::get_id();
  const char* debug = std::getenv("ORVANE_DEBUG_BRIDGE");
  s.debugBridge = debug && std::strcmp(debug, "1") == 0;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    s.background = options.background;
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  s.window = window;
  GtkWindow* win = GTK_WINDOW(window);
  gtk_window_set_title(win, options.title.c_str());
  // The minimum can only enlarge the starting size: a minWidth of 1600 opens at 1600, one of 900
  // still opens at 1280.
  gtk_window_set_default_size(win, std::max(kInitialWidth, options.minWidth),
                              std::max(kInitialHeight, options.minHeight));
  if (options.minWidth > 0 || options.minHeight > 0) {
    GdkGeometry geometry{};
    geometry.min_width = options.minWidth;
    geometry.min_height = options.minHeight;
    gtk_window_set_geometry_hints(win, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (options.frameless) gtk_window_set_decorated(win, FALSE);
  // An RGBA visual lets a translucent background colour reach the desktop.
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
    gtk_widget_set_visual(window, visual);
  // Keeps GTK from painting the theme's background, so OnDraw alone decides what lies behind the
  // page.
  gtk_widget_set_app_paintable(window, TRUE);
  g_signal_connect(window, "draw", G_CALLBACK(Impl::OnDraw), &s);
  g_signal_connect(window, "destroy", G_CALLBACK(Impl::OnDestroy), &s);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (!s.options.menu.items.empty()) {
    GtkAccelGroup* accel = gtk_accel_group_new();
    gtk_window_add_accel_group(win, accel);
    gtk_box_pack_start(GTK_BOX(box), s.BuildMenuBar(accel), FALSE, FALSE, 0);
    g_object_unref(accel);
  }
  s.view = s.BuildWebView();
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(s.view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(s.view));

  // Set before the startup callback so that a worker it starts may already ask for a dialog; the
  // request waits in the queue until the loop runs.
  s.running = true;
  // Services get the context before the page can call them.
  if (s.options.onStartup) s.options.onStartup(this);
  // The startup callback can open a dialog, whose nested loop may let the user close the window.
  // The view is then null, and entering gtk_main below would wait for a close that has already
  // happened.
  if (s.view) webkit_web_view_load_uri(s.view, desktop::kPageUri);

  if (s.window) gtk_main();
  s.running = false;
  // After Quit the window still exists and is destroyed here; OnDestroy then clears both pointers.
  if (s.window) gtk_widget_destroy(s.window);
  return Ok();
}

void GtkShell::EmitEvent(const std::string& name, const Json& data) {
  Impl* s = impl_.get();
  // The script is built on the calling thread, so the queued function holds finished text and no
  // reference to data.
  std::string script = desktop::EventScript(name, data);
  RunOnMain([s, script] { s->Evaluate(script); });
}

void GtkShell::ReceiveDroppedUris(const std::vector<std::string>& uris) {
  std::vector<std::string> paths = desktop::DroppedPaths(uris);
  if (paths.empty()) return;
  // The list is wrapped once more so that listeners get one value holding all paths: two files
  // give [["/a","/b"]]. Unwrapped, each path would become a separate value.
  EmitEvent("files_dropped", Json::array({paths}));
}

void GtkShell::SetBackgroundColour(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  Impl* s = impl_.get();
  {
    std::lock_guard<std::mutex> lock(s->mu);
    s->background = Colour{r, g, b, a};
  }
  // The colour is read when the redraw happens, so several quick changes end with the latest one.
  RunOnMain([s] {
    if (s->window) gtk_widget_queue_draw(s->window);
  });
}

std::vector<std::pair<std::string, std::string>> GtkShell::RestartEnvironment() const {
  return {{kDesktopHandoverVariable, "1"}};
}

void GtkShell::Present() {
  Impl* s = impl_.get();
  RunOnMain([s] {
    if (!s->window) return;
    // The time of the request that asked for it, so focus-stealing
    // prevention lets the window come forward.
    guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    GdkWindow* gdkWindow = gtk_widget_get_window(s->window);
    // Tested at run time as well, since a GTK built with X11 support can be running on another
    // backend; the time then stays GDK_CURRENT_TIME.
    if (gdkWindow && GDK_IS_X11_WINDOW(gdkWindow)) time = gdk_x11_get_server_time(gdkWindow);
#endif
    gtk_window_present_with_time(GTK_WINDOW(s->window), time);
  });
}

void GtkShell::WindowMaximise() {
  Impl* s = impl_.get();
  RunOnMain([s] {
    if (s->window) gtk_window_maximize(GTK_WINDOW(s->window));
  });
}

void GtkShell::WindowMinimise() {
  Impl* s = impl_.get();
  RunOnMain([s] {
    if (s->window) gtk_window_iconify(GTK_WINDOW(s->window));
  });
}

void GtkShell::Quit() {
  RunOnMain([] {
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

void GtkShell::BrowserOpenURL(const std::string& url) {
  Impl* s = impl_.get();
  RunOnMain([s, url] {
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(s->window ? GTK_WINDOW(s->window) : nullptr, url.c_str(), GDK_CURRENT_TIME,
                                &error)) {
      std::cout << "Error opening URL " << url << ": " << (error ? error->message : "unknown") << std::endl;
      g_clear_error(&error);
    }
  });
}

Result<std::string> GtkShell::OpenDirectory(const OpenDialogOptions& options) {
  // The filters in the options are not applied to a folder choice, and a cancel comes back as an
  // empty string, not as an error.
  return impl_->Ask<std::string>([options](GtkWindow* parent, std::function<void(std::string)> finish) {
    GtkWidget* d =
        NewChooser(parent, options.title, "Select Folder", GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select");
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(d), TRUE);
    if (!options.defaultDirectory.empty())
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), options.defaultDirectory.c_str());
    ShowDialog(d, [finish](GtkDialog* dialog, int response) { finish(ChosenFile(dialog, response)); });
  });
}

Result<std::vector<std::string>> GtkShell::OpenMultipleFiles(const OpenDialogOptions& options) {
  using Paths = std::vector<std::string>;
  return impl_->Ask<Paths>([options](GtkWindow* parent, std::function<void(Paths)> finish) {
    GtkWidget* d = NewChooser(parent, options.title, "Open Files", GTK_FILE_CHOOSER_ACTION_OPEN, "_Open");
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(d), TRUE);
    ApplyChooserOptions(d, options);
    ShowDialog(d, [finish](GtkDialog* dialog, int response) {
      Paths paths;
      if (dialog && response == GTK_RESPONSE_ACCEPT) {
        // Both the list and its strings belong to the caller: the paths are copied out first, then
        // everything is freed together.
        GSList* list = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* it = list; it; it = it->next) paths.emplace_back(static_cast<const char*>(it->data));
        g_slist_free_full(list, g_free);
      }
      finish(std::move(paths));
    });
  });
}

Result<std::string> GtkShell::SaveFile(const OpenDialogOptions& options) {
  return impl_->Ask<std::string>([options](GtkWindow* parent, std::function<void(std::string)> finish) {
    GtkWidget* d = NewChooser(parent, options.title, "Save File", GTK_FILE_CHOOSER_ACTION_SAVE, "_Save");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
    // With confirmation on, GTK asks before an existing file is accepted, and declining returns
    // the user to the chooser.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, options.confirmOverwrite ? TRUE : FALSE);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    ApplyChooserOptions(d, options);
    // This only fills in the name field, so the file need not exist yet.
    if (!options.defaultFilename.empty()) gtk_file_chooser_set_current_name(chooser, options.defaultFilename.c_str());
    ShowDialog(d, [finish](GtkDialog* dialog, int response) { finish(ChosenFile(dialog, response)); });
  });
}

Status GtkShell::MessageInfo(const std::string& title, const std::string& message) {
  impl_->Ask<bool>([title, message](GtkWindow* parent, std::function<void(bool)> finish) {
    // The message goes in as an argument to "%s", so a percent sign in it, as in "50% done", is
    // not read as a format.
    GtkWidget* d = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", message.c_str());
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(d), title.c_str());
    // Any way of closing the box counts as an answer, so the caller waits until it is gone and
    // needs no result from it.
    ShowDialog(d, [finish](GtkDialog*, int) { finish(true); });
  });
  return Ok();
}

}  // namespace orvane
