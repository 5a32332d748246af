#include "platform/gtk/gtk_desktop.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "platform/dispatch.h"
#include "platform/embedded_file.h"
#include "platform/errors.h"
#include "platform/gtk/course_lock.h"
#include "platform/gtk/ruffle_player.h"
#include "platform/gtk/ruffle_view.h"
#include "platform/gtk/terminal_filter.h"
#include "platform/text.h"
#include "platform/trace.h"

namespace velmora {
extern const EmbeddedFile kWindowIcons[];
extern const std::size_t kWindowIconsCount;
}  // namespace velmora

namespace velmora::gtk {
namespace {

// With the reason after it, in parentheses.
constexpr const char* kNoLockMessage =
    "The course cannot start: it cannot be locked against a second start";

// Our icon on every window of the program, in the sizes a task bar and a switcher ask for.
void SetWindowIcons() {
  GList* icons = nullptr;
  for (std::size_t i = 0; i < kWindowIconsCount; ++i) {
    g_autoptr(GInputStream) stream =
        g_memory_input_stream_new_from_data(kWindowIcons[i].data, kWindowIcons[i].size, nullptr);
    // An icon that cannot be decoded is left out and the others still count. The list owns the
    // reference returned here until g_list_free_full below; GTK takes references of its own.
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr))
      icons = g_list_append(icons, icon);
  }
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

std::string CurrentFolder() {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) throw Error("The course folder cannot be read");
  return cwd;
}

GdkRectangle PrimaryMonitor() {
  // Without a display or a monitor the rectangle stays all zero, so ScreenWidth and ScreenHeight
  // then return 0.
  GdkRectangle geometry{0, 0, 0, 0};
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return geometry;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // A display need not name a primary monitor; its first one stands in.
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) gdk_monitor_get_geometry(monitor, &geometry);
  return geometry;
}

bool HasRuffle(const std::string& folder) {
  return access((folder + "/ruffle.js").c_str(), R_OK) == 0;
}

std::string ProgramFolder() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  buffer[n] = '\0';
  std::string folder(buffer);
  folder.erase(folder.rfind('/'));
  return folder;
}

}  // namespace

std::string FindRuffleFolder() {
  const std::string folder = ProgramFolder();
  if (folder.empty()) return {};
  for (const std::string& candidate : {folder + "/ruffle", folder + "/../share/velmora/ruffle"}) {
    if (HasRuffle(candidate)) return candidate;
  }
  return {};
}

std::string ExpectedRuffleFolder() {
  const std::filesystem::path folder(ProgramFolder());
  // Installed among other commands, the files belong in the share folder beside bin.
  if (folder.filename() == "bin") return (folder.parent_path() / "share/velmora/ruffle").string();
  return (folder / "ruffle").string();
}

std::string FindPageProcessFolder() {
  const std::string folder = ProgramFolder();
  if (folder.empty()) return {};
  for (const std::string& candidate :
       {folder + "/page-process", folder + "/" VELMORA_PAGE_PROCESS_FROM_BIN}) {
    if (access((candidate + "/velmora-page.so").c_str(), R_OK) == 0) return candidate;
  }
  return {};
}

// GtkApp

GtkApp::GtkApp(GtkDesktop& desktop) : CoreApplication("start"), desktop_(desktop) {
  // A logout, systemctl stop or Ctrl+C ends the course as its window's close would: the size is
  // kept, and the course's lock goes with the program's orderly end.
  for (const int signal : {SIGTERM, SIGINT}) {
    signalSources_.push_back(g_unix_signal_add(
        signal,
        [](gpointer app) -> gboolean {
          static_cast<GtkApp*>(app)->CloseOnSignal();
          return G_SOURCE_CONTINUE;
        },
        this));
  }
}

GtkApp::~GtkApp() {
  for (const guint source : signalSources_) g_source_remove(source);
  End();
}

void GtkApp::CloseOnSignal() {
  signalled_ = true;
  // A window still hidden by its start-up has no size to keep.
  if (GtkForm* main = MainForm(); main != nullptr && main->Visible() && !EndRequested()) {
    try {
      main->Close();
    } catch (const std::exception&) {
      // The close handler reports its own errors; the program ends all the same.
    }
  }
  Terminate();
  // A box the pupil has not answered must not hold the end.
  if (dialog_ != nullptr) gtk_dialog_response(GTK_DIALOG(dialog_), GTK_RESPONSE_DELETE_EVENT);
}

std::unique_ptr<core::CoreForm> GtkApp::NativeForm(const FormSettings& settings,
                                                   FormEvents& events) {
  return std::make_unique<GtkForm>(desktop_, settings, events);
}

int GtkApp::ScreenWidth() const {
  return PrimaryMonitor().width;
}
int GtkApp::ScreenHeight() const {
  return PrimaryMonitor().height;
}

void GtkApp::NativeWake() {
  // Activations are delivered from the loop, also when a handler's message box runs it.
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer app) -> gboolean {
        static_cast<GtkApp*>(app)->DeliverActivations();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  // Makes a g_main_context_iteration that is blocked waiting for events return.
  g_main_context_wakeup(nullptr);
}

void GtkApp::NativeBeforeShow(core::CoreForm& main) {
  desktop_.PublishMainWindow(static_cast<GtkForm&>(main));
}

void GtkApp::NativeLoop() {
  for (;;) {
    // Deliver first, then test for the end, then block: an end requested by a handler is seen
    // before the loop goes to sleep again.
    DeliverActivations();
    if (EndRequested()) break;
    g_main_context_iteration(nullptr, TRUE);
  }
  End();
}

// Runs at most 100 rounds that do not block, and stops at the first with nothing to dispatch, so a
// source that stays ready cannot hold up the exit.
void GtkApp::NativeEnded() {
  // Let the web views finish tearing down before the process goes.
  for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

void GtkApp::ShowDialog(const std::string& text, GtkMessageType type) {
  GtkForm* main = MainForm();
  GtkWindow* parent = main && main->Visible() ? main->Window() : nullptr;
  const std::string utf8 = AnsiToUtf8(text);
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", utf8.c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  const std::string title = AnsiToUtf8(Title());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog),
                          parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_widget_realize(dialog);
  // The text as a window property too, so that a test can find the box by what it says.
  GdkWindow* gdkWindow = gtk_widget_get_window(dialog);
  if (GDK_IS_X11_WINDOW(gdkWindow)) {
    gdk_property_change(gdkWindow, gdk_atom_intern_static_string("_VELMORA_TEXT"),
                        gdk_atom_intern_static_string("UTF8_STRING"), 8, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar*>(utf8.data()),
                        static_cast<int>(utf8.size()));
  }
  GtkWidget* outer = std::exchange(dialog_, dialog);
  if (!signalled_) gtk_dialog_run(GTK_DIALOG(dialog));
  dialog_ = outer;
  gtk_widget_destroy(dialog);
}

void GtkApp::ShowMessage(const std::string& text) {
  ShowDialog(text, GTK_MESSAGE_OTHER);
}

void GtkApp::ShowException(const std::string& text) {
  ShowDialog(text, GTK_MESSAGE_ERROR);
}

// GtkDesktop

GtkDesktop::GtkDesktop(std::string ruffleFolder, std::string pageProcessFolder, const Trace& trace,
                       std::unique_ptr<TerminalFilter> filter)
    : filter_(std::move(filter)),
      ruffleFolder_(std::move(ruffleFolder)),
      pageProcessFolder_(std::move(pageProcessFolder)),
      trace_(trace),
      app_(*this),
      windows_(app_) {}

// Defined here, where CourseLock and RuffleEngine are complete types, as their unique_ptr members
// need for deletion.
GtkDesktop::~GtkDesktop() = default;

RuffleEngine& GtkDesktop::Engine() {
  if (!engine_) {
    if (ruffleFolder_.empty()) throw EPlayerMissing(ExpectedRuffleFolder());
    engine_ = std::make_unique<RuffleEngine>(CurrentFolder(), ruffleFolder_, pageProcessFolder_,
                                             RufflePlayer::kRenderer, trace_);
  }
  return *engine_;
}

void GtkDesktop::StartEngine() {
  // The web engine and the player page start now, while the main window is being made: the
  // player probe takes the page. An engine that cannot start is left to the probe, which meets
  // the same error and says so.
  if (ruffleFolder_.empty()) return;
  try {
    Engine().PreparePlayer();
  } catch (const Error&) {
    engine_.reset();
  }
}

Player& GtkDesktop::CreatePlayer(Form& owner) {
  // A Form that is not a GtkForm makes this cast throw std::bad_cast.
  auto& form = dynamic_cast<GtkForm&>(owner);
  auto player = std::make_unique<RufflePlayer>(Engine(), form);
  // The reference stays good after the move below: the pointer changes hands, the player stays
  // where it is.
  Player& made = *player;
  form.Adopt(std::move(player));
  return made;
}

bool GtkDesktop::ClaimCourse() {
  char* real = realpath(CurrentFolder().c_str(), nullptr);
  const std::string folder = real ? real : CurrentFolder();
  std::free(real);
  lock_ = std::make_unique<CourseLock>(CourseLock::DefaultFolders(), folder);
  if (lock_->Held()) {
    StartEngine();
    return true;
  }
  if (!lock_->Failure().empty()) {
    // Without a lock nothing keeps a second start from playing the course too: none plays.
    if (trace_.On()) trace_.Line("the course does not start: " + lock_->Failure());
    app_.ShowException(Utf8ToAnsi(std::string(kNoLockMessage) + " (" + lock_->Failure() + ")"));
    return false;
  }
  const CourseLock::Place place = lock_->Holder();
  const char* display = gdk_display_get_name(gdk_display_get_default());
  // A holder that has not shown its window yet is starting; one on another display stays there.
  const bool here = place.window != 0 && place.display == (display ? display : "");
  const bool raised = here && RaiseWindow(place.window);
  if (trace_.On()) {
    trace_.Line(raised         ? "the course already plays: its window comes to the front"
                : place.window ? "the course already plays on display " + place.display
                               : std::string("the course is starting in another process"));
  }
  return false;
}

std::optional<std::string> GtkDesktop::ChooseCourseFolder(const std::string& title) {
  // The native chooser: the desktop portal's dialog where there is one, GTK's own elsewhere.
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), g_get_home_dir());
  std::string chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    g_autofree gchar* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    if (folder != nullptr) chosen = folder;
  }
  g_object_unref(chooser);
  return chosen;
}

void GtkDesktop::PublishMainWindow(GtkForm& form) {
  if (!lock_ || form.Window() == nullptr) return;
  // There is a GdkWindow only after GtkForm::NativeCreate has realized the form. With no claim
  // made, or on a backend other than X11, nothing is published.
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(form.Window()));
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return;
  const char* display = gdk_display_get_name(gdk_window_get_display(window));
  lock_->Publish(display ? display : "", gdk_x11_window_get_xid(window));
}

}  // namespace velmora::gtk

namespace velmora {

std::unique_ptr<Desktop> CreateDesktop(const Trace& trace) {
  // The name the desktop entry and the window manager know the program's windows by: the class
  // "Velmora", in the build tree too.
  g_set_prgname("velmora");
  // The trace is for those who want to see everything.
  auto filter = trace.On() ? nullptr : std::make_unique<gtk::TerminalFilter>();
  gtk::RuffleEngine::PrepareProcess();
  if (!gtk_init_check(nullptr, nullptr)) throw Error("Cannot open the display");
  gtk::SetWindowIcons();
  return std::make_unique<gtk::GtkDesktop>(gtk::FindRuffleFolder(), gtk::FindPageProcessFolder(),
                                           trace, std::move(filter));
}

}  // namespace velmora
