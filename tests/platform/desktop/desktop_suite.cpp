// The contract platform/desktop.h states, as every backend must keep it.
#include "tests/platform/desktop/desktop_suite.h"

#include <stdexcept>
#include <vector>

namespace velmora::suite {
namespace {

// Runs the test's step in the first activation; the step ends the application (or leaves it to
// the test by returning false).
class Events final : public FormEvents {
 public:
  explicit Events(Desktop& desktop) : desktop_(desktop) {}

  void OnCreate(Form& sender) override {
    created = &sender;
    log.push_back("create");
  }
  void OnActivate(Form& sender) override {
    log.push_back("activate");
    // The step belongs to the first activation alone; later ones are logged but must not run it
    // again.
    if (activations++ > 0) return;
    // Without a step the application ends at once. The empty check comes first because calling an
    // empty std::function throws.
    if (!step || step(sender)) desktop_.App().Terminate();
  }
  // Left out of the log, so the expected logs name creation, activation and closing, however often
  // a backend reports a resize.
  void OnResize(Form&) override {}
  void OnClose(Form&, CloseAction& action) override {
    log.push_back("close");
    // Thrown before the action is written, so the caller's value stays untouched.
    if (throwOnClose) throw std::runtime_error("Not now");
    action = closeAction;
  }

  std::function<bool(Form&)> step;
  CloseAction closeAction = CloseAction::kHide;
  bool throwOnClose = false;
  Form* created = nullptr;
  int activations = 0;
  std::vector<std::string> log;

 private:
  Desktop& desktop_;
};

TEST_P(DesktopSuite, RunWithoutAFormThrows) {
  const auto desktop = GetParam().make();
  try {
    desktop->App().Run();
    FAIL() << "Run returned";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "nothing to run");
  }
}

// ShowWindow returns whether the window was visible before the call. The first hide in the step
// must therefore return true, which proves the form was shown before its activation, and the
// second must return false.
TEST_P(DesktopSuite, CreationRunsBeforeCreateFormReturnsAndActivationFollowsTheShow) {
  const auto desktop = GetParam().make();
  Events events(*desktop);
  bool wasVisible = false;
  bool hiddenAgain = true;
  events.step = [&](Form& form) {
    WindowSystem& windows = desktop->Windows();
    wasVisible = windows.ShowWindow(form.Handle(), win::kSwHide);
    hiddenAgain = windows.ShowWindow(form.Handle(), win::kSwHide);
    return true;
  };
  Form& form = desktop->App().CreateForm({.width = 400, .height = 300}, events);
  EXPECT_EQ(events.created, &form);
  EXPECT_EQ(events.log, std::vector<std::string>{"create"});

  desktop->App().Run();

  EXPECT_TRUE(wasVisible) << "the first activation came before the form was shown";
  EXPECT_FALSE(hiddenAgain);
  EXPECT_EQ(events.log, (std::vector<std::string>{"create", "activate"}));
  // Ended: the form is gone, and the application does not run twice.
  EXPECT_THROW(desktop->App().Run(), std::logic_error);
}

// A request made before the loop starts must be neither lost nor taken too early: the form is
// still activated once and then destroyed. With no step set, OnActivate asks for the end again, so
// a repeated request has to be accepted too.
TEST_P(DesktopSuite, AnEndRequestedBeforeRunIsTakenAfterTheFirstActivation) {
  const auto desktop = GetParam().make();
  Events events(*desktop);
  Form& form = desktop->App().CreateForm({.width = 400, .height = 300}, events);
  desktop->App().Terminate();

  desktop->App().Run();

  EXPECT_EQ(events.log, (std::vector<std::string>{"create", "activate"}));
  EXPECT_FALSE(desktop->Windows().IsWindow(form.Handle()));
}

// For hide, free and minimize the step returns false, so Close alone must end the application; a
// backend that ignored it would stay in Run. With kNone the close is cancelled and the step
// returns true to end the run itself.
TEST_P(DesktopSuite, CloseEndsUnlessTheActionIsNone) {
  for (const CloseAction action :
       {CloseAction::kNone, CloseAction::kHide, CloseAction::kFree, CloseAction::kMinimize}) {
    SCOPED_TRACE(static_cast<int>(action));
    const auto desktop = GetParam().make();
    Events events(*desktop);
    events.closeAction = action;
    bool stays = false;
    events.step = [&](Form& form) {
      form.Close();
      stays = desktop->Windows().IsWindow(form.Handle());
      // A cancelled close leaves the end to the test.
      return action == CloseAction::kNone;
    };
    desktop->App().CreateForm({.width = 400, .height = 300}, events);

    desktop->App().Run();

    EXPECT_TRUE(stays) << "the form goes when the loop takes the end, not in Close";
    EXPECT_EQ(events.log, (std::vector<std::string>{"create", "activate", "close"}));
  }
}

// Close is called inside the step and must pass the exception on to it. Hiding the form afterwards
// returns true if it was still visible, so a failed close may not hide it first. The step then
// ends the application, because the close did not.
TEST_P(DesktopSuite, AnErrorFromTheCloseEventReachesTheCallerAndTheFormStays) {
  const auto desktop = GetParam().make();
  Events events(*desktop);
  events.throwOnClose = true;
  std::string caught;
  bool stays = false;
  bool visible = false;
  events.step = [&](Form& form) {
    try {
      form.Close();
    } catch (const std::runtime_error& error) {
      caught = error.what();
    }
    stays = desktop->Windows().IsWindow(form.Handle());
    visible = desktop->Windows().ShowWindow(form.Handle(), win::kSwHide);
    return true;
  };
  desktop->App().CreateForm({.width = 400, .height = 300}, events);

  desktop->App().Run();

  EXPECT_EQ(caught, "Not now");
  EXPECT_TRUE(stays);
  EXPECT_TRUE(visible);
}

// The client area is the outer size less frame and caption. A windowed 756 x 600 loses 3 pixels on
// each side and a 19-pixel caption: 756 - 6 = 750 and 600 - 6 - 19 = 575. The sizing border is 4
// pixels wide, so 300 x 200 leaves 292 x 173.
TEST_P(DesktopSuite, TheClientAreaFollowsTheOuterSizeAndTheStyle) {
  struct Case {
    std::uint32_t style;
    int width, height;
    int clientWidth, clientHeight;
  };
  const std::vector<Case> cases = {
      {0x80CB0000, 756, 600, 750, 575},    // windowed: 3 px frame, 19 px caption
      {0x80CB0000, 976, 768, 970, 743},    // the larger windowed mode
      {0x80880000, 1024, 768, 1022, 766},  // full screen: 1 px border
      {0x80000000, 300, 200, 300, 200},    // bare popup
      {0x00CF0000, 300, 200, 292, 173},    // overlapped window with a sizing border
  };
  const auto desktop = GetParam().make();
  Events events(*desktop);
  std::vector<std::pair<int, int>> clients;
  std::vector<std::int32_t> previous;
  events.step = [&](Form& form) {
    WindowSystem& windows = desktop->Windows();
    const Hwnd handle = form.Handle();
    for (const Case& c : cases) {
      // Hidden before the style is read, since a visible window carries the bit 0x10000000 in its
      // style and the returned value would then differ from the one set.
      windows.ShowWindow(handle, win::kSwHide);
      previous.push_back(
          windows.SetWindowLongA(handle, win::kGwlStyle, static_cast<std::int32_t>(c.style)));
      // The new style is in place before this call, so the client area read next reflects both the
      // style and the size.
      windows.SetWindowPos(handle, win::kHwndTop, 0, 0, c.width, c.height, win::kSwpShowWindow);
      clients.emplace_back(form.ClientWidth(), form.ClientHeight());
      EXPECT_EQ(form.Width(), c.width);
      EXPECT_EQ(form.Height(), c.height);
    }
    return true;
  };
  desktop->App().CreateForm({.width = 400, .height = 300}, events);

  desktop->App().Run();

  // Stops the test here if the step did not run to its end, since the loop below would otherwise
  // index past the collected values.
  ASSERT_EQ(clients.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(std::to_string(i));
    EXPECT_EQ(clients[i], std::make_pair(cases[i].clientWidth, cases[i].clientHeight));
    // Each replacement returns the style before it; the form is hidden meanwhile.
    const std::uint32_t before = i == 0 ? 0x06C40000 : cases[i - 1].style;
    // Styles with the top bit set, such as 0x80CB0000, are negative as a signed 32-bit value, so
    // both sides are compared unsigned.
    EXPECT_EQ(static_cast<std::uint32_t>(previous[i]), before);
  }
}

TEST_P(DesktopSuite, SystemMetricsGiveTheScreenSize) {
  const auto desktop = GetParam().make();
  WindowSystem& windows = desktop->Windows();
  EXPECT_EQ(windows.GetSystemMetrics(win::kSmCxScreen), GetParam().screenWidth);
  EXPECT_EQ(windows.GetSystemMetrics(win::kSmCyScreen), GetParam().screenHeight);
}

}  // namespace
}  // namespace velmora::suite
