#pragma once
// The GTK 3 desktop: the window system over GtkWindows, the application with its main loop,
// modal GTK dialogs, and players that run Ruffle in a WebKitGTK view.
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/gtk/gtk_form.h"

namespace velmora {
class Trace;
}

namespace velmora::gtk {

class CourseLock;
class RuffleEngine;
class TerminalFilter;

class GtkApp final : public core::CoreApplication {
 public:
  explicit GtkApp(GtkDesktop& desktop);
  ~GtkApp() override;

  void ShowMessage(const std::string& text) override;
  void ShowException(const std::string& text) override;

  GtkForm* MainForm() const { return static_cast<GtkForm*>(CoreApplication::MainForm()); }
  int ScreenWidth() const override;
  int ScreenHeight() const override;

 private:
  std::unique_ptr<core::CoreForm> NativeForm(const FormSettings& settings,
                                             FormEvents& events) override;
  void NativeBeforeShow(core::CoreForm& main) override;
  void NativeLoop() override;
  void NativeWake() override;
  void NativeEnded() override;
  void ShowDialog(const std::string& text, GtkMessageType type);
  void CloseOnSignal();

  GtkDesktop& desktop_;
  std::vector<guint> signalSources_;
  // The box that runs now, if any.
  GtkWidget* dialog_ = nullptr;
  // A signal asked the program to end: no more boxes wait for an answer.
  bool signalled_ = false;
};

class GtkDesktop final : public Desktop {
 public:
  // ruffleFolder: where the Ruffle files are; empty when none were found. The players trace to
  // trace.
  // pageProcessFolder: where the module for the page's process is, or empty.
  // filter: kept until the desktop is gone, or null.
  GtkDesktop(std::string ruffleFolder, std::string pageProcessFolder, const Trace& trace,
             std::unique_ptr<TerminalFilter> filter = nullptr);
  ~GtkDesktop() override;
  GtkDesktop(const GtkDesktop&) = delete;
  GtkDesktop& operator=(const GtkDesktop&) = delete;

  WindowSystem& Windows() override { return windows_; }
  Application& App() override { return app_; }
  Player& CreatePlayer(Form& owner) override;
  bool ClaimCourse() override;
  std::optional<std::string> ChooseCourseFolder(const std::string& title) override;

  // Tells later starts of the course which window plays it.
  void PublishMainWindow(GtkForm& form);

  GtkApp& Gtk() { return app_; }
  int ScreenWidth() const { return app_.ScreenWidth(); }
  int ScreenHeight() const { return app_.ScreenHeight(); }

 private:
  RuffleEngine& Engine();
  void StartEngine();

  // Last to go: what the engine writes as it ends is filtered too.
  std::unique_ptr<TerminalFilter> filter_;
  // The engine outlives the forms, whose players use it.
  std::string ruffleFolder_;
  std::string pageProcessFolder_;
  const Trace& trace_;
  std::unique_ptr<CourseLock> lock_;
  std::unique_ptr<RuffleEngine> engine_;
  GtkApp app_;
  core::CoreWindowSystem windows_;
};

// The Ruffle files the program uses: beside the executable ("ruffle", in the build tree), or in
// the installation's share folder ("../share/velmora/ruffle" from the executable). Empty when
// neither holds ruffle.js.
std::string FindRuffleFolder();
// Where the Ruffle files belong for this program, to tell a user who has none.
std::string ExpectedRuffleFolder();
// The folder of the module that the web engine loads into the page's process, or "".
std::string FindPageProcessFolder();

}  // namespace velmora::gtk
