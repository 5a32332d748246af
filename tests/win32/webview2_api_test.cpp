// The WebView2 declarations against the table in docs/windows.md: each interface's IID and
// slot count as checked there against the published definitions.
#include "platform/win32/webview2_api.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::win32 {
namespace {

// One row sets what the header declares (iid, slots) beside what was recorded (expectedIid,
// expectedSlots); name only labels a failure.
struct Recorded {
  const char* name;
  IID iid;
  // The count includes the three methods of IUnknown, so an event handler with its single Invoke
  // has 4.
  int slots;
  const char* expectedIid;
  int expectedSlots;
};

// No argument mentions Interface, so each call has to name it. A type without kIid or kSlots does
// not compile here.
template <typename Interface>
Recorded Entry(const char* name, const char* iid, int slots) {
  return {name, Interface::kIid, Interface::kSlots, iid, slots};
}

// Gives the form with braces, hyphens and upper-case hex digits. The comparison is exact, so the
// table's strings have to be written the same way.
std::string Text(const IID& iid) {
  // The text takes 38 characters (32 digits, 4 hyphens, 2 braces) and a terminating null, 39 in
  // all, so 40 is enough.
  wchar_t text[40] = {};
  ::StringFromGUID2(iid, text, 40);
  // Narrows each wide character to a char, which loses nothing because the text is ASCII; the
  // fixed 38 leaves the null out.
  return std::string(text, text + 38);
}

// COM callers reach a method by its position in the vtable, so a method too many or too few would
// send later calls to the wrong function without a compile error. QueryInterface matches an IID
// exactly, so one wrong digit is enough to make it fail.
TEST(WebView2Api, EachInterfaceHasTheIidAndSlotCountRecordedForIt) {
  const Recorded table[] = {
      Entry<ICoreWebView2Environment>("Environment", "{B96D755E-0319-4E92-A296-23436F46A1FC}", 8),
      Entry<ICoreWebView2Controller>("Controller", "{4D00C0D1-9434-4EB6-8078-8697A560334F}", 26),
      Entry<ICoreWebView2>("WebView", "{76ECEACB-0462-4D94-AC83-423A6793775E}", 61),
      Entry<ICoreWebView2Settings>("Settings", "{E562E4F0-D7FA-43AC-8D71-C05150499F00}", 21),
      Entry<ICoreWebView2WebResourceRequestedEventArgs>(
          "WebResourceRequestedEventArgs", "{453E667F-12C7-49D4-BE6D-DDBE7956F57A}", 8),
      Entry<ICoreWebView2WebResourceRequest>("WebResourceRequest",
                                             "{97055CD4-512C-4264-8B5F-E3F446CEA6A5}", 10),
      Entry<ICoreWebView2WebResourceResponse>("WebResourceResponse",
                                              "{AAFCC94F-FA27-48FD-97DF-830EF75AAEC9}", 10),
      Entry<ICoreWebView2Deferral>("Deferral", "{C10E7F7B-B585-46F0-A623-8BEFBF3E4EE0}", 4),
      Entry<ICoreWebView2WebMessageReceivedEventArgs>("WebMessageReceivedEventArgs",
                                                      "{0F99A40C-E962-4207-9E92-E3D542EFF849}", 6),
      Entry<ICoreWebView2ProcessFailedEventArgs>("ProcessFailedEventArgs",
                                                 "{8155A9A4-1474-4A86-8CAE-151B0FA6B8CA}", 4),
      Entry<ICoreWebView2NavigationStartingEventArgs>("NavigationStartingEventArgs",
                                                      "{5B495469-E119-438A-9B18-7604F25F2E49}", 10),
      Entry<ICoreWebView2NewWindowRequestedEventArgs>("NewWindowRequestedEventArgs",
                                                      "{34ACB11C-FC37-4418-9132-F9C21D1EAFB9}", 11),
      Entry<ICoreWebView2AcceleratorKeyPressedEventArgs>(
          "AcceleratorKeyPressedEventArgs", "{9F760F8A-FB79-42BE-9990-7B56900FA9C7}", 9),
      Entry<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          "EnvironmentCompletedHandler", "{4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}", 4),
      Entry<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
          "ControllerCompletedHandler", "{6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}", 4),
      Entry<ICoreWebView2WebResourceRequestedEventHandler>(
          "WebResourceRequestedEventHandler", "{AB00B74C-15F1-4646-80E8-E76341D25D71}", 4),
      Entry<ICoreWebView2WebMessageReceivedEventHandler>(
          "WebMessageReceivedEventHandler", "{57213F19-00E6-49FA-8E07-898EA01ECBD2}", 4),
      Entry<ICoreWebView2ProcessFailedEventHandler>("ProcessFailedEventHandler",
                                                    "{79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1}", 4),
      Entry<ICoreWebView2NavigationStartingEventHandler>(
          "NavigationStartingEventHandler", "{9ADBE429-F36D-432B-9DDC-F8881FBD76E3}", 4),
      Entry<ICoreWebView2NewWindowRequestedEventHandler>(
          "NewWindowRequestedEventHandler", "{D4C185FE-C81C-4989-97AF-2D3FA7AB5651}", 4),
      Entry<ICoreWebView2AcceleratorKeyPressedEventHandler>(
          "AcceleratorKeyPressedEventHandler", "{B29C7E28-FA79-41A8-8E44-65811C76DCB2}", 4),
  };
  for (const Recorded& entry : table) {
    // The left side is a std::string, so characters are compared, not addresses. EXPECT lets the
    // loop go on to the rows after a failing one.
    EXPECT_EQ(Text(entry.iid), entry.expectedIid) << entry.name;
    EXPECT_EQ(entry.slots, entry.expectedSlots) << entry.name;
  }
}

}  // namespace
}  // namespace velmora::win32
