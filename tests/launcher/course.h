#pragma once
// A course folder in a fresh temporary directory, and runs of the launcher on a simulated
// desktop in it, through the real store and the real files.
#include <velmora/store_key.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/program.h"
#include "launcher/state.h"
#include "platform/files.h"
#include "platform/sim/sim_desktop.h"
#include "store/write_files.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {

inline const std::string kSettings = "data\\res.cfg";

// One start of the program: its own desktop, state and main window.
struct LauncherRun {
  sim::SimDesktop desktop;
  LauncherState state;
  std::optional<Program> program;

  sim::SimForm& Window() { return *desktop.MainForm(); }
  sim::SimApplication& App() { return desktop.Sim(); }
  // The player that replies go to.
  sim::SimPlayer& Player() { return static_cast<sim::SimPlayer&>(*state.Player); }

  // The movie sends a command; the reply it finds in FlashVars afterwards, if one was set.
  std::optional<std::u16string> Send(const std::u16string& command,
                                     const std::u16string& args = u"") {
    const std::size_t before = Player().FlashVarsHistory().size();
    desktop.SendFSCommand(Player(), command, args);
    const auto& history = Player().FlashVarsHistory();
    if (history.size() == before) return std::nullopt;
    return history.back();
  }
};

class Course {
 public:
  Course() { std::filesystem::create_directory("data"); }

  void AddStartMovie() { TempDir::Write("start.swf", "FWS"); }
  void StoreSize(const std::string& width, const std::string& height) {
    WriteFormSize(width, height, kSettings, BuiltInStoreKey());
  }
  std::string Stored(const std::string& name) {
    return ReadFormSize(name, kSettings, BuiltInStoreKey());
  }
  // Puts INI text at rest as the store keeps it: scrambled, read-only.
  void PlantSettings(const std::string& text) {
    std::string bytes = text;
    const std::string key = BuiltInStoreKey();
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= key[i % key.size()];
    if (SettingsExist()) files::SetFileAttributes(kSettings, files::kAttrNormal);
    TempDir::Write("data/res.cfg", bytes);
    files::SetFileAttributes(kSettings, files::kAttrReadOnly);
  }
  bool SettingsExist() const { return std::filesystem::exists("data/res.cfg"); }

  // Builds the state as main() does and starts the program on a screen of this size.
  LauncherRun& Start(int screenWidth = 1024, int screenHeight = 768, bool playerInstalled = true) {
    auto run = std::make_unique<LauncherRun>();
    run->desktop.SetScreen(screenWidth, screenHeight);
    run->desktop.SetPlayerInstalled(playerInstalled);
    run->state.StoreKey = BuiltInStoreKey();
    run->program.emplace(run->desktop, run->state);
    run->program->Run();
    runs_.push_back(std::move(run));
    return *runs_.back();
  }

  const std::filesystem::path& Folder() const { return dir_.Path(); }

 private:
  TempDir dir_;
  std::vector<std::unique_ptr<LauncherRun>> runs_;
};

}  // namespace velmora::testing
