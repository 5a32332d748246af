/*
 * Places forms on a simulated desktop and checks both where they end up and the order of the steps
 * that took them there. A size other than 0 x 0 is centred with the windowed style, while 0 x 0
 * covers the screen with the full-screen style. Centring halves the space left over, so that
 * rounding is tested by itself first. The placement tests note the journal's length once the form
 * and its handle exist, then look at what was added after that mark.
 */
#include "launcher/place_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_desktop.h"

namespace velmora {
namespace {

// Handlers with empty bodies, so the journal entries and the form's state come from PlaceWindow
// and not from a reaction to its events.
class Quiet final : public FormEvents {
 public:
  void OnCreate(Form&) override {}
  void OnActivate(Form&) override {}
  void OnResize(Form&) override {}
  void OnClose(Form&, CloseAction&) override {}
};

// Odd differences fall exactly between two integers and the even one wins: 609 / 2 = 304.5 gives
// 304, but 611 / 2 = 305.5 gives 306. Negative values follow the same rule, so -5 gives -2 and
// -117 gives -58; plain integer division would already differ at 611.
TEST(HalfRoundedToEven, HalvesGoToTheEvenNeighbour) {
  struct Case {
    std::int64_t difference;
    std::int32_t half;
  };
  for (const Case& c : std::vector<Case>{{0, 0},
                                         {609, 304},
                                         {610, 305},
                                         {611, 306},
                                         {1, 0},
                                         {3, 2},
                                         {-1, 0},
                                         {-3, -2},
                                         {-5, -2},
                                         {-116, -58},
                                         {-117, -58}}) {
    EXPECT_EQ(HalfRoundedToEven(c.difference), c.half) << c.difference;
  }
}

struct Placement {
  int screenWidth, screenHeight;
  std::int32_t width, height;
  int left, top;
};
void PrintTo(const Placement& p, std::ostream* os) {
  *os << p.width << "x" << p.height << " on " << p.screenWidth << "x" << p.screenHeight;
}

class PlaceWindowTest : public ::testing::TestWithParam<Placement> {};

TEST_P(PlaceWindowTest, CentresTheOuterSizeWithTheWindowedStyle) {
  const Placement& p = GetParam();
  sim::SimDesktop desktop;
  desktop.SetScreen(p.screenWidth, p.screenHeight);
  Quiet events;
  auto& form = static_cast<sim::SimForm&>(desktop.App().CreateForm({}, events));

  form.Handle();
  const std::size_t before = desktop.Journal().size();

  PlaceWindow(desktop.Windows(), form.Handle(), p.width, p.height);

  EXPECT_EQ(form.Left(), p.left);
  EXPECT_EQ(form.Top(), p.top);
  EXPECT_EQ(form.Width(), p.width);
  EXPECT_EQ(form.Height(), p.height);
  EXPECT_EQ(form.Style(), kWindowedStyle);
  EXPECT_TRUE(form.Visible());
  // Hidden first, then restyled, then placed and shown.
  const std::string pos = "pos " + std::to_string(p.left) + "," + std::to_string(p.top) + " " +
                          std::to_string(p.width) + "x" + std::to_string(p.height);
  const std::vector<std::string> steps(desktop.Journal().begin() + before, desktop.Journal().end());
  EXPECT_EQ(steps, (std::vector<std::string>{"hide", "style 80CB0000", pos, "resize", "show"}));
}

// Left and top are half of screen minus window: 1024 - 756 = 268 gives 134. Widths 1365 and 1367
// pin the tie rule with 304 and 306. A window larger than the screen gets negative corners, as 640
// - 756 = -116 gives -58. The last case shows that a zero width alone is still a windowed size.
INSTANTIATE_TEST_SUITE_P(Screens, PlaceWindowTest,
                         ::testing::Values(Placement{1024, 768, 756, 600, 134, 84},
                                           Placement{1024, 768, 976, 768, 24, 0},
                                           Placement{1280, 720, 976, 600, 152, 60},
                                           Placement{800, 600, 756, 600, 22, 0},
                                           Placement{1365, 768, 756, 600, 304, 84},
                                           Placement{1367, 768, 756, 600, 306, 84},
                                           Placement{640, 480, 756, 600, -58, -60},
                                           Placement{1024, 768, 0, 600, 512, 84}));

TEST(PlaceWindow, ZeroByZeroCoversTheScreenWithAOnePixelBorder) {
  sim::SimDesktop desktop;
  desktop.SetScreen(1280, 1024);
  Quiet events;
  auto& form = static_cast<sim::SimForm&>(desktop.App().CreateForm({}, events));
  form.Handle();
  const std::size_t before = desktop.Journal().size();

  PlaceWindow(desktop.Windows(), form.Handle(), 0, 0);

  EXPECT_EQ(form.Style(), kFullScreenStyle);
  EXPECT_EQ(form.Left(), 0);
  EXPECT_EQ(form.Top(), 0);
  EXPECT_EQ(form.Width(), 1280);
  EXPECT_EQ(form.Height(), 1024);
  EXPECT_EQ(form.ClientWidth(), 1278);
  EXPECT_EQ(form.ClientHeight(), 1022);
  EXPECT_TRUE(form.Visible());
  // Not hidden first.
  const std::vector<std::string> steps(desktop.Journal().begin() + before, desktop.Journal().end());
  EXPECT_EQ(steps,
            (std::vector<std::string>{"style 80880000", "pos 0,0 1280x1024", "resize", "show"}));
}

TEST(PlaceWindow, AHandleThatNamesNoWindowDoesNothing) {
  sim::SimDesktop desktop;
  Quiet events;
  auto& form = static_cast<sim::SimForm&>(desktop.App().CreateForm({}, events));
  const Hwnd stale = form.Handle() + 1;
  const std::size_t before = desktop.Journal().size();

  // The first call takes the windowed path and the second asks for full screen, so both must check
  // the handle before they hide, restyle or move a window.
  PlaceWindow(desktop.Windows(), stale, 756, 600);
  PlaceWindow(desktop.Windows(), 0, 0, 0);

  EXPECT_EQ(desktop.Journal().size(), before);
  EXPECT_FALSE(form.Visible());
}

}  // namespace
}  // namespace velmora
