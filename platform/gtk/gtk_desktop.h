#pragma once
// The GTK 3 desktop: the window system over GtkWindows, the application with its main loop,
// modal GTK dialogs, and players that run Ruffle in a WebKitGTK view.
#include <deque>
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

class GtkWindowSystem final : public WindowSystem {
 public:
  explicit GtkWindowSystem(GtkDesktop& desktop) : desktop_(desktop) {}

  bool IsWindow(Hwnd window) override;
  bool ShowWindow(Hwnd window, int command) override;
  std::int32_t SetWindowLongA(Hwnd window, int index, std::int32_t value) override;
  bool SetWindowPos(Hwnd window, Hwnd insertAfter, int x, int y, int width, int height,
                    std::uint32_t flags) override;
  int GetSystemMetrics(int index) override;
  Hwnd SetActiveWindow(Hwnd window) override;

 private:
  GtkDesktop& desktop_;
};

class GtkApp final : public Application {
 public:
  explicit GtkApp(GtkDesktop& desktop) : desktop_(desktop) {}
  ~GtkApp() override;

  std::string Title() const override { return title_; }
  void SetTitle(const std::string& title) override { title_ = title; }
  Form& CreateForm(const FormSettings& settings, FormEvents& events) override;
  void Run() override;
  void Terminate() override;
  void ShowMessage(const std::string& text) override;
  void ShowException(const std::string& text) override;

  GtkForm* MainForm() const { return forms_.empty() ? nullptr : forms_.front().get(); }
  // Runs the form's activation event from the loop, once per activation.
  void QueueActivation(GtkForm& form);
  const std::vector<std::unique_ptr<GtkForm>>& Forms() const { return forms_; }

 private:
  void ShowDialog(const std::string& text, GtkMessageType type);
  void DeliverActivations();
  void End();

  GtkDesktop& desktop_;
  std::string title_ = "start";
  std::vector<std::unique_ptr<GtkForm>> forms_;
  std::deque<GtkForm*> activations_;
  bool running_ = false;
  bool delivering_ = false;
  bool endRequested_ = false;
  bool ended_ = false;
};

class GtkDesktop final : public Desktop {
 public:
  // ruffleFolder: where the Ruffle files are; empty when none were found. The players trace to
  // trace.
  GtkDesktop(std::string ruffleFolder, const Trace& trace);
  ~GtkDesktop() override;
  GtkDesktop(const GtkDesktop&) = delete;
  GtkDesktop& operator=(const GtkDesktop&) = delete;

  WindowSystem& Windows() override { return windows_; }
  Application& App() override { return app_; }
  Player& CreatePlayer(Form& owner) override;
  bool ClaimCourse() override;

  // Tells later starts of the course which window plays it.
  void PublishMainWindow(GtkForm& form);

  GtkApp& Gtk() { return app_; }
  Hwnd NewHandle() { return nextHandle_ += 0x10; }
  GtkForm* FormOf(Hwnd window) const;
  int ScreenWidth() const;
  int ScreenHeight() const;

 private:
  RuffleEngine& Engine();

  // The engine outlives the forms, whose players use it.
  std::string ruffleFolder_;
  const Trace& trace_;
  std::unique_ptr<CourseLock> lock_;
  std::unique_ptr<RuffleEngine> engine_;
  GtkWindowSystem windows_;
  GtkApp app_;
  Hwnd nextHandle_ = 0x10000;
};

// The Ruffle files the program uses: beside the executable ("ruffle", in the build tree), or in
// the installation's share folder ("../share/velmora/ruffle" from the executable). Empty when
// neither holds ruffle.js.
std::string FindRuffleFolder();

}  // namespace velmora::gtk
