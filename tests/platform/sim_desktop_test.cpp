// The simulated desktop behaves as the launcher's tests assume the real ones do.
#include "platform/sim/sim_desktop.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dispatch.h"

namespace velmora::sim {
namespace {

// The client area is the outer size less the frame that the style implies, and it is never
// negative. At 756x600 the style 0x80CB0000 costs 2 * 3 = 6 across and 2 * 3 + 19 = 25 down, which
// leaves 750x575. The sizing border takes 4 px a side: 300 - 8 = 292 and 200 - 8 - 19 = 173. At
// 4x10 both differences fall below zero, so the result is 0x0.
TEST(ClientRectFor, FollowsTheFrameOfTheStyle) {
  struct Case {
    std::uint32_t style;
    int width, height;
    int clientWidth, clientHeight;
  };
  for (const Case& c : std::vector<Case>{
           {0x80CB0000, 756, 600, 750, 575},    // windowed: 3 px frame, 19 px caption
           {0x80CB0000, 800, 600, 794, 575},    // as Wine gives it
           {0x80880000, 1024, 768, 1022, 766},  // full screen: 1 px border
           {0x80000000, 300, 200, 300, 200},    // bare popup
           {0x00CF0000, 300, 200, 292, 173},    // overlapped window with a sizing border
           {0x80CB0000, 4, 10, 0, 0},           // smaller than its frame
       }) {
    const core::ClientRect client = core::ClientRectFor(c.style, c.width, c.height);
    EXPECT_EQ(client.width, c.clientWidth) << std::hex << c.style;
    EXPECT_EQ(client.height, c.clientHeight) << std::hex << c.style;
  }
}

// Writes the form's callbacks into the same journal that the desktop uses for its own steps, so
// one list shows when a handler ran between two window steps. It keeps only a reference, so the
// desktop must be declared before it and outlive it.
class Recorder final : public FormEvents {
 public:
  explicit Recorder(SimDesktop& desktop) : desktop_(desktop) {}
  void OnCreate(Form&) override { desktop_.Note("on create"); }
  void OnActivate(Form&) override {
    // Noted before the throw, so the journal shows the handler was reached even when it fails.
    desktop_.Note("on activate");
    if (throwOnActivate) throw std::runtime_error("broken");
  }
  void OnResize(Form&) override { desktop_.Note("on resize"); }
  void OnClose(Form&, CloseAction& action) override {
    desktop_.Note("on close");
    // The action is an out parameter: the value left here decides whether the close goes through.
    action = closeAction;
  }
  CloseAction closeAction = CloseAction::kFree;
  bool throwOnActivate = false;

 private:
  SimDesktop& desktop_;
};

TEST(SimDesktop, CreatesShowsAndActivatesInOrder) {
  SimDesktop desktop;
  Recorder events(desktop);
  auto& form = static_cast<SimForm&>(
      desktop.App().CreateForm({.width = 669, .height = 406, .desktopCenter = true}, events));
  // Centred as on a 1024x768 desktop: (1024 - 669) / 2 = 177.5, cut to 177, and (768 - 406) / 2 =
  // 181.
  EXPECT_EQ(form.Left(), 177);
  EXPECT_EQ(form.Top(), 181);

  desktop.App().Run();

  EXPECT_EQ(desktop.Journal(),
            (std::vector<std::string>{"create", "on create", "show", "activate", "on activate"}));
  EXPECT_TRUE(form.Visible());
  EXPECT_TRUE(form.Active());
  EXPECT_TRUE(desktop.Windows().IsWindow(form.Handle()));
}

TEST(SimDesktop, AnEndRequestedEarlyIsTakenAfterTheFirstActivation) {
  SimDesktop desktop;
  Recorder events(desktop);
  auto& form = static_cast<SimForm&>(desktop.App().CreateForm({}, events));
  // Requested before Run, the end must not cut the start short: "terminate" is journalled at once,
  // but "end" comes only after the activation handler has run.
  desktop.App().Terminate();

  desktop.App().Run();

  EXPECT_EQ(desktop.Journal(), (std::vector<std::string>{"create", "on create", "terminate", "show",
                                                         "activate", "on activate", "end"}));
  EXPECT_TRUE(desktop.Sim().Ended());
  // The form object can still be asked for its handle after the end; only the window behind that
  // handle is gone.
  const Hwnd handle = form.Handle();
  EXPECT_FALSE(desktop.Windows().IsWindow(handle));
}

TEST(SimDesktop, AnErrorLeavingAHandlerIsShownAndTheProgramRunsOn) {
  SimDesktop desktop;
  Recorder events(desktop);
  events.throwOnActivate = true;
  desktop.App().CreateForm({}, events);
  // Set after the form exists but before Run, because the error box takes its caption from the
  // application's title.
  desktop.App().SetTitle("Course");

  desktop.App().Run();

  ASSERT_EQ(desktop.Sim().Errors().size(), 1u);
  EXPECT_EQ(desktop.Sim().Errors()[0].caption, "Course");
  EXPECT_EQ(desktop.Sim().Errors()[0].text, "broken");
  EXPECT_TRUE(desktop.Sim().Running());
}

TEST(SimDesktop, ClosingEndsTheApplicationUnlessTheActionIsNone) {
  for (const CloseAction action :
       {CloseAction::kNone, CloseAction::kHide, CloseAction::kFree, CloseAction::kMinimize}) {
    SimDesktop desktop;
    Recorder events(desktop);
    events.closeAction = action;
    auto& form = static_cast<SimForm&>(desktop.App().CreateForm({}, events));
    desktop.App().Run();
    Player& player = desktop.CreatePlayer(form);

    desktop.UserClose();

    // Hiding and minimizing count as closing just as freeing does. Only kNone leaves the form
    // visible, the player alive and the application running.
    const bool closes = action != CloseAction::kNone;
    EXPECT_EQ(desktop.Sim().Ended(), closes) << static_cast<int>(action);
    EXPECT_EQ(form.Destroyed(), closes);
    EXPECT_EQ(static_cast<SimPlayer&>(player).Freed(), closes);
    EXPECT_EQ(form.Visible(), !closes);
  }
}

TEST(SimDesktop, ResizesOnlyOnAChangeOfSizeAndReactivatesAShownWindow) {
  SimDesktop desktop;
  Recorder events(desktop);
  auto& form =
      static_cast<SimForm&>(desktop.App().CreateForm({.width = 100, .height = 100}, events));
  desktop.App().Run();
  WindowSystem& windows = desktop.Windows();
  // Marks where the start-up entries stop, so that only the steps below are compared.
  const std::size_t before = desktop.Journal().size();

  windows.SetWindowPos(form.Handle(), win::kHwndTop, 5, 5, 100, 100, win::kSwpShowWindow);
  windows.ShowWindow(form.Handle(), win::kSwHide);
  windows.SetWindowLongA(form.Handle(), win::kGwlStyle, static_cast<std::int32_t>(0x80880000));
  // The outer size is 100x100 in both calls, but only this one, after the style change, reports a
  // resize: the 1 px border leaves a client height of 100 - 2 = 98. Since the window was hidden,
  // it is also shown and activated again, which the first call did not cause.
  windows.SetWindowPos(form.Handle(), win::kHwndTop, 0, 0, 100, 100, win::kSwpShowWindow);
  desktop.Sim().Pump();

  const std::vector<std::string> steps(desktop.Journal().begin() + before, desktop.Journal().end());
  EXPECT_EQ(steps, (std::vector<std::string>{"pos 5,5 100x100", "hide", "style 80880000",
                                             "pos 0,0 100x100", "resize", "on resize", "show",
                                             "activate", "on activate"}));
  EXPECT_EQ(form.ClientHeight(), 98);
}

TEST(SimPlayer, FollowsTheClientAreaOnceAlignedAndSendsCommandsToItsHandler) {
  SimDesktop desktop;
  Recorder events(desktop);
  auto& form =
      static_cast<SimForm&>(desktop.App().CreateForm({.width = 300, .height = 200}, events));
  desktop.App().Run();
  auto& player = static_cast<SimPlayer&>(desktop.CreatePlayer(form));
  std::vector<std::u16string> seen;
  player.SetOnFSCommand(
      [&](Player& sender, const std::u16string& command, const std::u16string& args) {
        EXPECT_EQ(&sender, &player);
        seen.push_back(command + u"|" + args);
      });

  player.SetParent(form);
  player.SetAlign(Align::alClient);
  // Resized only after the player has its parent and alignment, so matching sizes below mean that
  // it followed the form.
  desktop.Windows().SetWindowPos(form.Handle(), win::kHwndTop, 0, 0, 400, 300, win::kSwpShowWindow);
  EXPECT_TRUE(desktop.SendFSCommand(player, u"go", u"a;b"));

  EXPECT_EQ(player.Width(), form.ClientWidth());
  EXPECT_EQ(player.Height(), form.ClientHeight());
  EXPECT_EQ(seen, std::vector<std::u16string>{u"go|a;b"});
  player.Free();
  // A freed player takes no more commands: sending one reports false instead of reaching the
  // handler.
  EXPECT_FALSE(desktop.SendFSCommand(player, u"go", u""));
}

TEST(SimDesktop, WithoutThePlayerControlCreationFails) {
  SimDesktop desktop;
  Recorder events(desktop);
  // Created while the control is still installed, so that only CreatePlayer can be what throws.
  Form& form = desktop.App().CreateForm({}, events);
  desktop.SetPlayerInstalled(false);
  EXPECT_THROW(desktop.CreatePlayer(form), std::runtime_error);
}

TEST(DispatchEvent, ShowsTheTextOfAStandardExceptionOnly) {
  SimDesktop desktop;
  EXPECT_TRUE(DispatchEvent(desktop.App(), [] {}));
  EXPECT_FALSE(
      DispatchEvent(desktop.App(), [] { throw std::logic_error("\xCE\xF8\xE8\xE1\xEA\xE0"); }));
  // An exception not derived from std::exception passes through to the caller and is not shown,
  // hence the single error counted below. The text of the logic_error must arrive byte for byte,
  // with nothing converted.
  EXPECT_THROW(DispatchEvent(desktop.App(), [] { throw 7; }), int);
  ASSERT_EQ(desktop.Sim().Errors().size(), 1u);
  EXPECT_EQ(desktop.Sim().Errors()[0].text, "\xCE\xF8\xE8\xE1\xEA\xE0");
}

}  // namespace
}  // namespace velmora::sim
