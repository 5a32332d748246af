#pragma once
// A WebKitGTK view that plays a Flash movie in Ruffle. Everything the page can reach comes
// through the view's own URI scheme: the page, the Ruffle files, the course folder, and the
// replies that the movie in level 0 asks for. Every other request is blocked. What the page is
// and what it gets is the shared Ruffle host's (platform/ruffle/); this is the engine's side.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ruffle/player_page.h"

namespace velmora {
class Trace;
}

namespace velmora::gtk {

// What is shared by every view of the process: the web context with the scheme and the
// content filter. Raises Error when the Ruffle files are missing or the web engine cannot start.
// The page's language follows the system's locale.
class RuffleEngine {
 public:
  // renderer: Ruffle's preferred renderer ("canvas", "webgl", "wgpu-webgl"). trace gets each
  // course file served and each request refused. pageProcessFolder holds the module that hands
  // the page Ruffle's WebAssembly in its own process; without it the page fetches it.
  RuffleEngine(const std::string& courseFolder, const std::string& ruffleFolder,
               const std::string& pageProcessFolder, std::string renderer, const Trace& trace);
  ~RuffleEngine();
  RuffleEngine(const RuffleEngine&) = delete;
  RuffleEngine& operator=(const RuffleEngine&) = delete;

  // Sets the environment the web engine starts with; before GTK opens the display, as part of it
  // is GTK's.
  static void PrepareProcess();

  struct Impl;
  Impl& impl() { return *impl_; }
  const Trace& trace() const;

  // Starts the web process and the player page at once, in a view that the next player takes.
  void PreparePlayer();

 private:
  std::unique_ptr<Impl> impl_;
};

class RuffleView {
 public:
  using FSCommandHandler = ruffle::FSCommandHandler;
  using MovieFilter = ruffle::MovieFilter;

  explicit RuffleView(RuffleEngine& engine);
  ~RuffleView();
  RuffleView(const RuffleView&) = delete;
  RuffleView& operator=(const RuffleView&) = delete;

  // The view's widget; the view keeps a reference of its own.
  GtkWidget* Widget() const;

  // Starts loading the player page, which a movie then needs no more wait for; a new view does
  // so at once. A view destroyed before it was given a movie, the menu or FlashVars (the player
  // probe) stays with the engine, page and all, for the next view to take.
  void Preload();
  // Loads the movie at path (UTF-8, absolute or relative to the course folder) with the current
  // FlashVars as its parameters. A path outside the course folder loads nothing playable.
  void LoadMovie(const std::string& path);
  void SetMenu(bool on);
  // Text of name=value pairs (UTF-8): passed to movies loaded later, and a reply for the movie
  // that plays in level 0, which asks for it at the vars URL.
  void SetFlashVars(const std::string& text);
  void OnFSCommand(FSCommandHandler handler);
  void SetMovieFilter(MovieFilter filter);
  // When the web process ends, or a movie loaded is not asked for within 20 s, the page and the
  // movie loaded last are loaded again, once; called when that happens again within a minute,
  // and the player is then no more.
  void OnPlayerLost(std::function<void()> handler);
  void Focus();

  // The URL at which the movie in level 0 asks for replies; the protocol is the one that
  // swf/vars_injector.h describes.
  static const char* VarsUrl();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::gtk
