// Drives the GTK player backend alone, as the launcher would, to show what reaches a movie:
// the FlashVars set before the movie is loaded, and a reply set while it runs.
//
//   player_probe MOVIE   (run in the course folder, under a display)
//
// The movie (e2e_tool movie echo) reports res_str with fscommand "first" at its start, sends
// "ask", and reports res_str again with "second" once the reply came. Prints each command as
// "command args" and ends after "second".
#include <iostream>
#include <string>

#include "platform/desktop.h"
#include "platform/player.h"
#include "platform/text.h"
#include "platform/trace.h"

namespace {

class Events final : public velmora::FormEvents {
 public:
  void OnCreate(velmora::Form&) override {}
  void OnActivate(velmora::Form&) override {}
  void OnResize(velmora::Form&) override {}
  void OnClose(velmora::Form&, velmora::CloseAction&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: player_probe MOVIE\n";
    return 2;
  }
  try {
    // On standard error, so that a test that fails can say what the player went through.
    const velmora::Trace trace(stderr);
    const auto desktop = velmora::CreateDesktop(trace);
    Events events;
    velmora::FormSettings settings;
    settings.width = 660;
    settings.height = 520;
    velmora::Form& form = desktop->App().CreateForm(settings, events);
    velmora::Player& player = desktop->CreatePlayer(form);
    player.SetParent(form);
    player.SetAlign(velmora::Align::alClient);
    player.SetFlashVars(u"res_str=set%20before&other=1");
    player.SetMovie(velmora::Utf8ToWide(argv[1]));
    player.SetVisible(true);
    player.SetOnFSCommand([&](velmora::Player& sender, const std::u16string& command,
                              const std::u16string& args) {
      std::cout << velmora::WideToUtf8(command) << " " << velmora::WideToUtf8(args) << std::endl;
      if (command == u"ask") sender.SetFlashVars(u"res_str=set%20while%20running");
      if (command == u"second") desktop->App().Terminate();
    });
    desktop->App().Run();
  } catch (const std::exception& error) {
    std::cerr << "player_probe: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
