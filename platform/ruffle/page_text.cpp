/*
 * Builds, as plain strings, what the web view needs to run the player: the page's HTML, the policy
 * sent with it, and the short scripts the host evaluates in it afterwards. One nonce ties a page
 * to its policy: PageServer::Serve draws it with NewNonce and hands the same value to PageHtml and
 * ContentSecurityPolicy. The page defines velmoraLoad, velmoraMenu and velmoraFocus before it
 * posts "ready", so the strings from LoadScript, MenuScript and FocusScript are for a page that
 * has sent that message. No state is kept between calls.
 */
#include "platform/ruffle/page_text.h"

#include <cstdint>
#include <random>
#include <string_view>

#include "platform/embedded_file.h"
#include "platform/text.h"

namespace velmora {
// The order is a contract with PageHtml, which picks by number: entry 0 goes in for
// skipRepeatedFrames, entry 1 for quietAudio. Swapped entries would make each option switch on the
// other's script.
extern const EmbeddedFile kPageScripts[];  // repeated_frames.js, quiet_audio.js
}  // namespace velmora

namespace velmora::ruffle {
namespace {

// Wraps one embedded script in an inline script tag. nonceAttribute is the whole attribute, name
// and quotes included, not the bare nonce. The index is not checked, so it must name an existing
// entry.
std::string PageScript(std::size_t index, const std::string& nonceAttribute) {
  // The length comes from the entry's size, so the embedded bytes need no terminating zero.
  const std::string_view text(reinterpret_cast<const char*>(kPageScripts[index].data),
                              kPageScripts[index].size);
  // The script's text goes in unescaped, so it must not contain a closing script tag itself: the
  // HTML parser would end the element there and show the rest as page text.
  return "<script " + nonceAttribute + ">\n" + std::string(text) + "</script>\n";
}

}  // namespace

// Ruffle over the whole page: no splash, no unmute overlay, autoplay, Flash's own scaling (show
// all). Keyboard focus goes to the player, and a right click is swallowed before Ruffle sees it
// while the menu is off.
std::string PageHtml(const PageOptions& options, const std::string& nonce) {
  // Shared by every script tag of the page. The nonce is not escaped, which suits the hex digits
  // NewNonce gives; it must match the one in the policy, or the inline scripts do not run and
  // "ready" is never posted.
  const std::string n = "nonce=\"" + nonce + "\"";
  // An option that is off leaves no tag at all. Scripts run in document order, and these stand
  // ahead of the fetch wrapper and of ruffle.js, so what they set up is in place before Ruffle's
  // code runs.
  const std::string frames = (options.skipRepeatedFrames ? PageScript(0, n) : "") +
                             (options.quietAudio ? PageScript(1, n) : "");
  // options.renderer and options.origin land unescaped inside double-quoted JavaScript strings, so
  // neither may hold a quote, a backslash or a line break. settled starts true so that nothing
  // posts "started" before velmoraLoad clears it. The check made each second reports a stop only
  // when two limits are both reached without a draw: 60 animation ticks, and the patience, which
  // is 20000 ms at 24 frames a second (3000 / 24 is only 125) but 30000 ms at 0.1 (3000 / 0.1).
  return R"(<!doctype html>
<html><head><meta charset="utf-8">
<style>html,body{margin:0;width:100%;height:100%;overflow:hidden;background:#000}
ruffle-player,ruffle-object,ruffle-embed{position:fixed;left:0;top:0;width:100%;height:100%;display:block}</style>
)" + frames +
         "<script " + n + R"(>
"use strict";
// Ruffle's WebAssembly from the page's own process where it can (the program's module there),
// else fetched as any other file. Bytes at hand compile at once on all cores; compiled as a
// stream, they would take twice as long.
(() => {
  const read = window.velmoraRuffleWasm;
  delete window.velmoraRuffleWasm;
  if (typeof read !== "function") return;
  const ours = new WeakMap();
  const fetch = window.fetch;
  window.fetch = function (resource, options) {
    const url = new URL(resource instanceof Request ? resource.url : String(resource), location.href);
    const name = /^\/ruffle\/([^/]+\.wasm)$/.exec(url.pathname);
    const bytes = name && url.origin === location.origin ? read(name[1]) : null;
    if (!bytes) return fetch.apply(this, arguments);
    // The body is the bytes themselves, not a copy of them, should anyone read it.
    const body = new ReadableStream({
      start(controller) {
        controller.enqueue(new Uint8Array(bytes));
        controller.close();
      }
    });
    const response = new Response(body, {headers: {"Content-Type": "application/wasm"}});
    ours.set(response, bytes);
    return Promise.resolve(response);
  };
  const instantiateStreaming = WebAssembly.instantiateStreaming;
  WebAssembly.instantiateStreaming = async function (source, imports) {
    const response = await source;
    const bytes = ours.get(response);
    if (!bytes) return instantiateStreaming.call(this, response, imports);
    ours.delete(response);
    const result = await WebAssembly.instantiate(bytes, imports);
    // The engine has its own copy by now; this one goes at once, not at the next collection.
    if (typeof bytes.transfer === "function" && !response.bodyUsed) bytes.transfer(0);
    return result;
  };
})();
</script>
<script )" +
         n + R"( src="/ruffle/ruffle.js"></script></head><body><script )" + n + R"(>
"use strict";
(() => {
  const post = )" +
         ShimScript(options.shim) + R"(;
  let menuOn = true;
  window.RufflePlayer = window.RufflePlayer || {};
  window.RufflePlayer.config = {publicPath: "/ruffle/", polyfills: false, autoplay: "on",
    splashScreen: false, unmuteOverlay: "hidden", letterbox: "off", scale: "showAll",
    allowScriptAccess: true, allowNetworking: "all", showSwfDownload: false,
    warnOnUnsupportedContent: false, openUrlMode: "deny",
    preferredRenderer: ")" +
         options.renderer + R"(", logLevel: "error"};
  const player = window.RufflePlayer.newest().createPlayer();
  player.tabIndex = 0;
  document.body.appendChild(player);
  player.onFSCommand = (command, args) => {
    post("fscommand", [String(command), String(args)]);
    return true;
  };
  window.addEventListener("contextmenu", (e) => {
    if (!menuOn) { e.preventDefault(); e.stopImmediatePropagation(); }
  }, true);
  window.velmoraMenu = (on) => { menuOn = on; };
  // Ruffle gives the movie the keys while its own container holds the focus, and learns of it
  // only when the focus comes from outside the player; a press on the movie does not move it.
  // So the container takes it, from outside, when a movie loads and whenever the page gets
  // the keyboard back: as in Flash, the movie has the keyboard from the start.
  const takeFocus = () => {
    const container = player.shadowRoot && player.shadowRoot.getElementById("container");
    if (!container) return player.focus({preventScroll: true});
    if (!container.hasAttribute("tabindex")) container.tabIndex = -1;
    if (document.activeElement === player) player.blur();
    container.focus({preventScroll: true});
  };
  // Ruffle listens for the focus only once its instance runs, a little after the metadata.
  player.addEventListener("loadedmetadata", () => {
    for (const ms of [0, 100, 500]) setTimeout(takeFocus, ms);
  });
  window.addEventListener("focus", takeFocus);
  window.velmoraFocus = takeFocus;
  // The program waits until the movie runs (its first frame drawn after its metadata came), or
  // the player has shown why it cannot: a load the web engine leaves unfinished now and then
  // shows neither, and gets a new page; so does a player that traps on its way to that frame.
  // A hidden page draws nothing: there the metadata is enough.
  let settled = true;
  let described = false;
  const settle = () => {
    if (settled) return;
    settled = true;
    post("started", 1);
  };
  player.addEventListener("loadedmetadata", () => {
    described = true;
    if (document.hidden) settle();
  });
  document.addEventListener("visibilitychange", () => {
    if (described && document.hidden) settle();
  });
  const panicked = () => player.shadowRoot.getElementById("panic") !== null;
  // A task later: a failed start of the player (below) comes with the same screen, and says so
  // first.
  new MutationObserver(() => {
    if (panicked()) setTimeout(settle, 0);
  }).observe(player.shadowRoot, {childList: true, subtree: true});
  // A trap in the player's WebAssembly leaves it unable to go on, often with nothing on screen
  // (its next frame never comes): the program treats it as a crash of the player.
  const lost = (why) => post("failed", String(why).split(" (evaluating")[0]);
  // So is a player that goes on ticking but runs no frame: now and then, as a movie starts,
  // the player shows its first frame and never runs its actions. It draws every frame it runs,
  // starting from a fresh transform (2D canvas) or a cleared picture (WebGL), so a page that is
  // shown and plays, and whose animation frames come, yet draws nothing for longer than Flash
  // let a script hold a frame, has stopped.
  let drawn = 0;
  let ticks = 0;
  for (const [type, name] of [[window.CanvasRenderingContext2D, "resetTransform"],
                              [window.WebGLRenderingContext, "clear"],
                              [window.WebGL2RenderingContext, "clear"]]) {
    const call = type && type.prototype[name];
    if (typeof call !== "function") continue;
    type.prototype[name] = function () {
      if (this.canvas.isConnected) {
        drawn++;
        if (described) settle();
      }
      return call.apply(this, arguments);
    };
  }
  const animationFrame = window.requestAnimationFrame;
  window.requestAnimationFrame = function (callback) {
    return animationFrame.call(window, (time) => {
      ticks++;
      callback(time);
    });
  };
  // The counts when the page last drew or was not playing, and when that was.
  let seen = {drawn: 0, ticks: 0, at: performance.now()};
  setInterval(() => {
    const now = performance.now();
    const playing = settled && !panicked() && !document.hidden && player.ruffle().isPlaying;
    if (!playing || drawn !== seen.drawn) {
      seen = {drawn, ticks, at: now};
      return;
    }
    const rate = (player.ruffle().metadata || {}).frameRate;
    const patience = Math.max(20000, rate > 0 ? 3000 / rate : 0);
    if (now - seen.at >= patience && ticks - seen.ticks >= 60) {
      settled = false;
      described = false;
      lost("no frame for " + Math.round(patience / 1000) + " s");
    }
  }, 1000);
  const failed = (error) => {
    if (error instanceof WebAssembly.RuntimeError) lost(error.message);
  };
  window.addEventListener("error", (e) => failed(e.error));
  window.addEventListener("unhandledrejection", (e) => failed(e.reason));
  // A movie's relative URLs ("data/1-1.swf") resolve against the course folder, as they do
  // against the start movie's folder in Flash.
  window.velmoraLoad = (url, parameters, menu) => {
    menuOn = menu;
    settled = false;
    described = false;
    // The player's own start failed (its WebAssembly did not load, or trapped as it started,
    // which the player reports as an error of the load and shows its error screen for): that
    // is the player lost, not the movie. A movie that cannot be read fails later, on screen.
    player.ruffle().load({url, parameters, base: ")" +
         options.origin + "/course/" + R"(", allowScriptAccess: true,
                          contextMenu: menu ? "on" : "off"}).catch((error) => {
      const why = error && error.message ? error.message : String(error);
      // A load cut short by the next one (the player says so itself).
      if (why.includes("AbortError")) return;
      settled = true;
      lost(why);
    });
    takeFocus();
  };
  post("ready", 1);
})();
</script></body></html>
)";
}

// A fresh nonce for each page: only the page's own script tags carry it.
std::string NewNonce() {
  std::random_device random;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string nonce;
  // Four words of 32 bits, eight hex digits each: the nonce has 32 digits, 128 bits.
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t word = random();
    // Takes four bits at a time, lowest first, so 0x1234abcd comes out as "dcba4321". The order
    // does not matter for a random value; the fixed eight rounds do, as they keep zero digits and
    // so the length.
    for (int shift = 0; shift < 32; shift += 4) nonce += kHex[(word >> shift) & 15];
  }
  return nonce;
}

// Script runs from our own files and the page's tagged scripts only: not from a javascript:
// URL, an inline handler or a text turned into code, which a movie could otherwise bring
// (getURL("javascript:..."), ExternalInterface.call). Ruffle compiles its wasm and runs its
// background timer in a blob worker.
std::string ContentSecurityPolicy(const std::string& nonce) {
  // The single quotes belong to the policy's syntax: a nonce of ab12 must read 'nonce-ab12'.
  // 'wasm-unsafe-eval' allows compiling WebAssembly without allowing eval of JavaScript text.
  // There is no default-src, so kinds of content not named here, such as images, media and
  // fetches, are not limited by this policy.
  return "script-src 'self' 'nonce-" + nonce +
         "' 'wasm-unsafe-eval'; worker-src blob:; object-src 'none'; base-uri 'none'; "
         "form-action 'none'";
}

// The result is an expression without a closing semicolon: PageHtml places it after "const post =
// " and adds the semicolon itself.
std::string ShimScript(PageShim shim) {
  switch (shim) {
    case PageShim::kWebView2:
      // WebView2 has one channel for all messages, so the name travels with the value:
      // post("ready", 1) sends ["ready", 1].
      return "(name, value) => window.chrome.webview.postMessage([name, value])";
    case PageShim::kWebKit:
      // Leaves the switch for the return below it, so that the function returns a string on every
      // path, even for a value outside the enum.
      break;
  }
  // Here the name picks the handler and only the value is sent: post("ready", 1) calls
  // messageHandlers["ready"].postMessage(1). The host must have registered a handler for each name
  // in kPageMessages, or the call throws in the page.
  return "(name, value) => window.webkit.messageHandlers[name].postMessage(value)";
}

// PlayerPage passes the menu state with each load because SetMenu runs no script before the page
// is ready; a choice made earlier reaches the page this way.
std::string LoadScript(const std::string& url, const std::string& flashVars, bool menu) {
  // JsonString supplies the quotes as well as the escaping, so a quote or backslash in the
  // FlashVars cannot end the argument early. With FlashVars x=1 and the menu off, the call ends in
  // "x=1", false).
  return "velmoraLoad(" + JsonString(url) + ", " + JsonString(flashVars) + ", " +
         (menu ? "true" : "false") + ")";
}

// Changes only whether the page swallows right clicks. Ruffle's own contextMenu setting is given
// with each load and stays as it was until the next one.
std::string MenuScript(bool on) {
  // The std::string comes first because two character pointers cannot be joined with +.
  return std::string("velmoraMenu(") + (on ? "true" : "false") + ")";
}

// Runs the page's takeFocus, which falls back to focusing the player element while Ruffle's
// container does not exist yet. PlayerPage::Focus skips it until the page is ready, as the
// function is not defined before then.
std::string FocusScript() {
  return "velmoraFocus()";
}

}  // namespace velmora::ruffle
