#pragma once
// The player page: Ruffle over the whole page, its own scripts, the policy it is served with,
// and the scripts a front end runs in it. The page talks to its host through one shim, the only
// part that differs between the web engines.
#include <string>

namespace velmora::ruffle {

// How the page posts its messages: WebKitGTK's script message handlers, or WebView2's
// window.chrome.webview.postMessage with [name, value] (WebMessageAsJson on the host's side).
enum class PageShim { kWebKit, kWebView2 };

struct PageOptions {
  std::string origin;  // where the page and the course are served, "velmora://app"
  PageShim shim = PageShim::kWebKit;
  std::string renderer;            // Ruffle's preferred renderer ("canvas", "webgl", "wgpu-webgl")
  bool skipRepeatedFrames = true;  // repeated_frames.js
  bool quietAudio = true;          // quiet_audio.js
};

inline constexpr const char* kPagePath = "/player.html";
inline constexpr const char* kVarsPath = "/vars";
// What the page posts to the program, each with a value: "ready" and "started" 1, "fscommand"
// [command, args], "failed" why.
inline constexpr const char* kPageMessages[] = {"ready", "fscommand", "started", "failed"};

// The page's text; only script tags that carry nonce run.
std::string PageHtml(const PageOptions& options, const std::string& nonce);
// The Content-Security-Policy the page is served with.
std::string ContentSecurityPolicy(const std::string& nonce);
// A fresh nonce for each page.
std::string NewNonce();

// The shim's function (name, value) => void, as a script expression.
std::string ShimScript(PageShim shim);

// What the host runs in a page that said "ready": load a movie (a URL of the page's origin)
// with its FlashVars, with or without Ruffle's menu; switch the menu; give the movie the keys.
std::string LoadScript(const std::string& url, const std::string& flashVars, bool menu);
std::string MenuScript(bool on);
std::string FocusScript();

}  // namespace velmora::ruffle
