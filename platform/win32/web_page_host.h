#pragma once
// The web page a WebView2 player shows, seen from the program: what the page on the player's
// private host name is served and what it says. The player binds these to WebView2's events
// (WebResourceRequested, WebMessageReceived); what is served and what a message means is the
// host's.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::win32 {

struct WebResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;  // "Content-Type", "text/html"...
  std::string body;
};

// What the host may ask of the player: the player's properties as the launcher set them, the
// movie's commands, and messages to the page.
class WebPageContext {
 public:
  virtual ~WebPageContext() = default;
  virtual const std::u16string& Movie() const = 0;
  virtual const std::u16string& FlashVars() const = 0;
  virtual bool Menu() const = 0;
  // A command of the movie, to the launcher's handler.
  virtual void FSCommand(const std::u16string& command, const std::u16string& args) = 0;
  // A message to the page, as JSON text.
  virtual void PostJson(const std::string& json) = 0;
  // Runs a script in the page, for no result.
  virtual void ExecuteScript(const std::string& script) = 0;
  // A new page at url (on the private host); what was held for the old one is gone.
  virtual void Navigate(const std::string& url) = 0;
  // The player cannot go on: the box the program gives for it, then the window closes.
  virtual void PlayerLost() = 0;
};

class WebPageHost {
 public:
  // Answers a held request, once, on the user-interface thread; it does nothing once the page
  // it was held for is gone.
  using Answer = std::function<void(WebResponse)>;

  virtual ~WebPageHost() = default;

  // A request of the page to the private host (uri in full). The response, or none to hold the
  // request open until later is called.
  virtual std::optional<WebResponse> Respond(const std::string& method, const std::string& uri,
                                             Answer later) = 0;
  // A message the page posted, as JSON text.
  virtual void OnMessage(const std::string& json) = 0;
  // The launcher set the movie, its variables or the menu: each set counts, also to the same
  // value (a second reply of the same text is a reply all the same).
  enum class Set { kMovie, kFlashVars, kMenu };
  virtual void OnPlayerChanged(Set what) = 0;
  // The page was lost and a new one starts from nothing: what was held for the old one is gone.
  // The host may navigate to its page here; otherwise the player loads the private host's "/".
  virtual void OnNewPage() = 0;
};

using WebPageHostFactory = std::function<std::unique_ptr<WebPageHost>(WebPageContext& context)>;

}  // namespace velmora::win32
