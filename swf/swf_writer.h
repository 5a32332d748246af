#pragma once
// Writes an AVM1 movie tag by tag: shapes, text fields, buttons, placements and actions.
// Character ids are handed out in order; the header is put in front by Finish.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "swf/actions.h"
#include "swf/swf_format.h"

namespace velmora::swf {

enum class Compression { kNone, kZlib };  // "FWS" or "CWS"

// A text field drawn with a device font; with a variable name it shows (and edits) that
// variable of the timeline it is placed on.
struct TextField {
  Rect bounds;  // twips, relative to the placement point
  std::string variable;
  std::string text;
  int fontHeightPx = 16;
  Rgb color{0, 0, 0};
  bool multiline = false;
  bool wordWrap = false;
  bool border = false;
  bool editable = false;
};

// A button's face: a filled rectangle with a caption over it.
struct ButtonFace {
  Rect bounds;  // twips
  Rgb fill{0xDD, 0xDD, 0xDD};
  Rgb fillOver{0xFF, 0xF0, 0xB0};
  Rgb fillDown{0xC0, 0xC0, 0xC0};
  std::string caption;
  int fontHeightPx = 16;
};

class SwfWriter {
 public:
  SwfWriter(std::uint8_t version, int widthPx, int heightPx, double frameRate);

  std::uint8_t Version() const { return version_; }

  void FileAttributes(std::uint8_t flags);
  void SetBackgroundColor(Rgb color);
  // A filled rectangle, optionally outlined one pixel wide; returns its character id.
  std::uint16_t DefineRectangle(const Rect& bounds, Rgb fill, std::optional<Rgb> line = {});
  // The device font the text fields use (defined on first need).
  std::uint16_t DeviceFont();
  std::uint16_t DefineText(const TextField& field);
  // A push button whose actions run on release; keyCode (a key press code of
  // BUTTONCONDACTION, e.g. '1' for the digit) also triggers them when not 0.
  std::uint16_t DefineButton(const ButtonFace& face, const Actions& onRelease,
                             std::uint8_t keyCode = 0);
  // Places a character at a depth, moved by x, y pixels, with an optional instance name.
  void Place(std::uint16_t id, std::uint16_t depth, int xPx = 0, int yPx = 0,
             const std::string& name = {});
  // Moves what is at a depth to x, y pixels; with an id, puts that character there in its place.
  void Move(std::uint16_t depth, int xPx, int yPx, std::uint16_t id = 0);
  void DoAction(const Actions& actions);
  void FrameLabel(const std::string& label);
  void ShowFrame();
  void Tag(std::uint16_t code, std::span<const std::uint8_t> body);

  // The finished movie: header, tags and End.
  std::vector<std::uint8_t> Finish(Compression compression = Compression::kNone) const;

 private:
  std::uint16_t NextId() { return nextId_++; }

  std::uint8_t version_;
  Rect frame_;
  std::uint16_t frameRate_;  // 8.8 fixed point
  std::uint16_t frameCount_ = 0;
  std::uint16_t nextId_ = 1;
  std::optional<std::uint16_t> font_;
  std::vector<std::uint8_t> tags_;
};

}  // namespace velmora::swf
