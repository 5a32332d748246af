// The player page as each engine gets it: one shim apart, and nothing runs without the nonce.
#include "platform/ruffle/page_text.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::ruffle {
namespace {

// The search resumes one character after the start of the last match, so overlapping matches count
// too: "aa" is found twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(PageText, TheShimIsTheOnlyDifferenceBetweenTheEngines) {
  PageOptions options{"https://velmora.example", PageShim::kWebView2, "canvas", true, true};
  const std::string webView2 = PageHtml(options, "n0nce");
  options.shim = PageShim::kWebKit;
  // The same nonce as for the first page, since a fresh one would be a second difference.
  const std::string webKit = PageHtml(options, "n0nce");
  EXPECT_EQ(Count(webView2, "window.webkit"), 0u);
  EXPECT_EQ(Count(webView2, "window.chrome.webview.postMessage("), 1u);
  EXPECT_EQ(Count(webKit, "window.chrome"), 0u);
  EXPECT_EQ(Count(webKit, "window.webkit.messageHandlers"), 1u);
  const std::string webKitShim = ShimScript(PageShim::kWebKit);
  std::string swapped = webKit;
  // Puts the other engine's shim in the place of this one, after which the pages must match byte
  // for byte. If the shim is not found, replace throws and the test fails.
  swapped.replace(swapped.find(webKitShim), webKitShim.size(), ShimScript(PageShim::kWebView2));
  EXPECT_EQ(swapped, webView2);
  for (const char* message : kPageMessages)
    EXPECT_EQ(Count(webKit, std::string("post(\"") + message + "\""), 1u) << message;
}

TEST(PageText, EveryScriptCarriesTheNonceAndTheOptionsShow) {
  for (const bool extras : {false, true}) {
    const PageOptions options{"velmora://app", PageShim::kWebKit, "webgl", extras, extras};
    const std::string page = PageHtml(options, "abc123");
    // "<script" does not match the closing "</script", so equal counts mean that no opening tag
    // lacks the nonce.
    EXPECT_EQ(Count(page, "<script"), Count(page, "<script nonce=\"abc123\""));
    // The two flags are switched together, so this shows only that both add two scripts between
    // them, not which flag adds which.
    EXPECT_EQ(Count(page, "<script"), extras ? 5u : 3u);
    EXPECT_EQ(Count(page, "base: \"velmora://app/course/\""), 1u);
    EXPECT_EQ(Count(page, "preferredRenderer: \"webgl\""), 1u);
  }
  const std::string policy = ContentSecurityPolicy("abc123");
  EXPECT_NE(policy.find("script-src 'self' 'nonce-abc123' 'wasm-unsafe-eval'"), std::string::npos);
  EXPECT_NE(NewNonce(), NewNonce());
  EXPECT_EQ(NewNonce().size(), 32u);
}

TEST(PageText, ScriptsForThePageQuoteWhatTheyCarry) {
  EXPECT_EQ(LoadScript("velmora://app/course/a%20b.swf", "x=\"1\"\n</script>", true),
            R"(velmoraLoad("velmora://app/course/a%20b.swf", "x=\"1\"\u000a</script>", true))");
}

}  // namespace
}  // namespace velmora::ruffle
