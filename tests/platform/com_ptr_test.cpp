#include "platform/win32/com_ptr.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::win32 {
namespace {

// Counts its references as a COM object does; the test holds the first one itself.
struct Counted {
  int refs = 1;
  const ComPtr<Counted>* watched = nullptr;  // a holder that must be empty when Release runs
  bool releasedWhileHeld = false;
  unsigned long AddRef() { return static_cast<unsigned long>(++refs); }
  unsigned long Release() {
    if (watched && watched->Get() == this) releasedWhileHeld = true;
    return static_cast<unsigned long>(--refs);
  }
};

// Each case works on holders that share the object, then lets them go: every reference it
// took is given back, no more and no fewer.
TEST(ComPtr, EveryWayOfHoldingGivesBackWhatItTook) {
  struct Case {
    std::string name;
    std::function<void(Counted&, Counted&)> use;
  };
  const std::vector<Case> cases = {
      {"shared", [](Counted& a, Counted&) { const auto p = ComPtr<Counted>::Share(&a); }},
      {"copied",
       [](Counted& a, Counted&) {
         const auto p = ComPtr<Counted>::Share(&a);
         const ComPtr<Counted> q(p);
         EXPECT_EQ(a.refs, 3);
       }},
      {"moved",
       [](Counted& a, Counted&) {
         auto p = ComPtr<Counted>::Share(&a);
         const ComPtr<Counted> q(std::move(p));
         EXPECT_EQ(a.refs, 2);
         EXPECT_FALSE(p);
       }},
      {"copy-assigned over another",
       [](Counted& a, Counted& b) {
         const auto p = ComPtr<Counted>::Share(&a);
         auto q = ComPtr<Counted>::Share(&b);
         q = p;
         EXPECT_EQ(a.refs, 3);
         EXPECT_EQ(b.refs, 1);
       }},
      {"move-assigned over another",
       [](Counted& a, Counted& b) {
         auto p = ComPtr<Counted>::Share(&a);
         auto q = ComPtr<Counted>::Share(&b);
         q = std::move(p);
         EXPECT_EQ(a.refs, 2);
         EXPECT_EQ(b.refs, 1);
       }},
      {"assigned to itself",
       [](Counted& a, Counted&) {
         auto p = ComPtr<Counted>::Share(&a);
         auto& same = p;
         p = same;
         EXPECT_EQ(a.refs, 2);
         EXPECT_EQ(p.Get(), &a);
       }},
      {"emptied by nullptr",
       [](Counted& a, Counted&) {
         auto p = ComPtr<Counted>::Share(&a);
         p = nullptr;
         EXPECT_EQ(a.refs, 1);
         p.Reset();
       }},
      {"filled by a call over what it held",
       [](Counted& a, Counted& b) {
         auto p = ComPtr<Counted>::Share(&a);
         Counted** slot = p.Out();
         EXPECT_EQ(a.refs, 1);
         EXPECT_EQ(*slot, nullptr);
         b.AddRef();  // as a call that hands out a reference does
         *slot = &b;
       }},
      {"handed on",
       [](Counted& a, Counted&) {
         auto p = ComPtr<Counted>::Share(&a);
         Counted* taken = p.Take();
         EXPECT_FALSE(p);
         EXPECT_EQ(a.refs, 2);
         taken->Release();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Counted a;
    Counted b;
    c.use(a, b);
    EXPECT_EQ(a.refs, 1);
    EXPECT_EQ(b.refs, 1);
  }
}

TEST(ComPtr, AdoptedReferenceIsTheOneReleased) {
  Counted object;
  {
    const auto p = ComPtr<Counted>::Adopt(&object);
    EXPECT_EQ(object.refs, 1);
    EXPECT_EQ(p.Get(), &object);
  }
  EXPECT_EQ(object.refs, 0);
}

TEST(ComPtr, EmptyHoldersTouchNothing) {
  ComPtr<Counted> empty = ComPtr<Counted>::Share(nullptr);
  EXPECT_FALSE(empty);
  const ComPtr<Counted> copy(empty);
  empty.Reset();
  EXPECT_EQ(empty.Out(), empty.Out());
  EXPECT_EQ(empty.Take(), nullptr);
  EXPECT_EQ(empty.OutVoid(), reinterpret_cast<void**>(empty.Out()));
}

// An object's Release may reach back to the one who held it (a site asked by the control to
// let go, say); it must find the holder empty, not a reference already given back.
TEST(ComPtr, HolderIsEmptyBeforeTheObjectHearsOfRelease) {
  for (const bool byOut : {false, true}) {
    SCOPED_TRACE(byOut ? "Out" : "Reset");
    Counted object;
    auto p = ComPtr<Counted>::Share(&object);
    object.watched = &p;
    if (byOut)
      p.Out();
    else
      p.Reset();
    EXPECT_FALSE(object.releasedWhileHeld);
    EXPECT_EQ(object.refs, 1);
  }
}

}  // namespace
}  // namespace velmora::win32
