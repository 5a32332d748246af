#pragma once
// The Flash player control hosted in a form: the Shockwave Flash ActiveX control on Windows,
// Ruffle in a web view on Linux, a recording stand-in on the simulated desktop. Made by
// Desktop::CreatePlayer. Wide text is UTF-16.
#include <functional>
#include <string>

namespace velmora {

class Form;

// How a control follows its parent's client area.
enum class Align { alNone, alClient };

// The OLE verb that makes a control show itself at its current place and size.
inline constexpr int kOleiverbShow = -1;

class Player {
 public:
  // The movie's FSCommand: the sender, the command name and its argument text.
  using FSCommandHandler = std::function<void(Player& sender, const std::u16string& command,
                                              const std::u16string& args)>;

  virtual ~Player() = default;

  // Destroys the control now, in place of its owner doing it later; the reference must not be
  // used afterwards.
  virtual void Free() = 0;

  // Place and size within the parent's client area, in pixels.
  virtual void SetLeft(int left) = 0;
  virtual void SetTop(int top) = 0;
  virtual void SetWidth(int width) = 0;
  virtual void SetHeight(int height) = 0;

  virtual void SetParent(Form& parent) = 0;
  // alClient: from now on the control covers the parent's whole client area.
  virtual void SetAlign(Align align) = 0;
  virtual void SetVisible(bool visible) = 0;

  // The path of the movie to play.
  virtual void SetMovie(const std::u16string& movie) = 0;
  // Whether the player offers its full context menu.
  virtual void SetMenu(bool menu) = 0;
  // The movie's variables, as name=value text: the launcher's reply channel.
  virtual void SetFlashVars(const std::u16string& flashVars) = 0;

  // Called on the user-interface thread for each command the movie sends; an exception that
  // leaves the handler reaches the backend's event dispatch (DispatchEvent).
  virtual void SetOnFSCommand(FSCommandHandler handler) = 0;

  // An OLE verb, e.g. kOleiverbShow.
  virtual void DoVerb(int verb) = 0;
};

}  // namespace velmora
