/*
 * Builds two single-frame Flash movies in memory and writes them into a course folder as the start
 * movie and its lesson. Both are laid out alike: helpers place characters at depths counted up
 * from 1, and a last action block sets the starting variables and stops playback. Buttons carry
 * their command as an action list, while text fields tied to variables show what was sent and what
 * came back. The movies load each other into _level0 by URL, so the file names written to disk
 * must stay in step with kLessonUrl and kStartUrl.
 */
#include "demo/demo_course.h"

#include <fstream>
#include <string>

#include "platform/errors.h"
#include "swf/swf_writer.h"

namespace velmora::demo {
namespace {

using swf::Actions;
using swf::Op;
using swf::PixelRect;
using swf::Rgb;
using swf::SwfWriter;
using swf::TextField;

constexpr int kWidth = 740, kHeight = 540;
constexpr std::uint8_t kVersion = 8;
constexpr Rgb kInk{0x20, 0x20, 0x30};

// The bounds start at the field's own origin, and Place moves it to x, y. A non-empty variable
// ties the field to that movie variable, so a reply shows up without further script. multiline
// also switches on word wrap.
void Text(SwfWriter& w, std::uint16_t depth, int x, int y, int width, int height,
          const std::string& text, int size = 16, const std::string& variable = {},
          bool multiline = false) {
  TextField t;
  t.bounds = PixelRect(0, 0, width, height);
  t.text = text;
  t.variable = variable;
  t.fontHeightPx = size;
  t.color = kInk;
  t.multiline = multiline;
  t.wordWrap = multiline;
  w.Place(w.DefineText(t), depth, x, y);
}

// The coloured band across the top with the movie's title in white; takes two depths.
void TitleBar(SwfWriter& w, std::uint16_t& depth, const std::string& text, Rgb colour) {
  // depth is a reference and is stepped twice, so a caller that starts at 1 goes on at 3. The band
  // takes the lower depth, or it would cover its title.
  w.Place(w.DefineRectangle(PixelRect(0, 0, kWidth, 52), colour), depth++);
  TextField title;
  title.bounds = PixelRect(0, 0, kWidth - 40, 36);
  title.text = text;
  title.fontHeightPx = 24;
  title.color = {0xFF, 0xFF, 0xFF};
  w.Place(w.DefineText(title), depth++, 20, 10);
}

void Button(SwfWriter& w, std::uint16_t depth, int x, int y, int width, const std::string& caption,
            const Actions& actions, char key) {
  swf::ButtonFace face;
  face.bounds = PixelRect(0, 0, width, 36);
  face.caption = caption;
  w.Place(w.DefineButton(face, actions, static_cast<std::uint8_t>(key)), depth, x, y);
}

// Says which command went out, then sends it.
Actions Send(const std::string& command, const std::string& args) {
  Actions a;
  // Without args no space is added: "set_screen_size" with "800" shows "set_screen_size 800",
  // "app_exit" alone shows "app_exit".
  a.SetVar("sent", args.empty() ? command : command + " " + args);
  a.FsCommand(command, args);
  return a;
}

// loadMovieNum(url, 0): the movie takes the place of the one playing.
Actions ReplaceLevel0(const std::string& url) {
  Actions a;
  // GetURL2 pops the target first and then the URL, hence this order of pushes.
  a.PushString(url).PushString("_level0").GetUrl2(0);
  return a;
}

}  // namespace

std::vector<std::uint8_t> MakeStartMovie() {
  SwfWriter w(kVersion, kWidth, kHeight, 24);
  w.FileAttributes(swf::kAttrUseNetwork);
  w.SetBackgroundColor({0xF4, 0xF1, 0xE8});
  std::uint16_t depth = 1;
  TitleBar(w, depth, "Velmora demo course", {0x2E, 0x4A, 0x7A});

  // The buttons fill x 20 to 320 and the replies x 350 to 720. Nine buttons, 46 pixels apart from
  // y = 70, end at 474 of 540; a tenth would still fit, an eleventh would not.
  const int bx = 20, bw = 300;
  int y = 70;
  struct Entry {
    std::string caption;
    Actions actions;
    char key;
  };
  Actions save;
  // Send cannot be used here, as the record is known only when the button is pressed. "sent" stays
  // at the bottom of the stack as the variable's name while the text above it is joined, and
  // kSetVariable then takes both.
  save.PushString("sent").PushString("save_results ").GetVar("record").Do(Op::kStringAdd);
  save.Do(Op::kSetVariable);
  save.GetVar("record").FsCommandFromStack("save_results");
  Actions lesson = ReplaceLevel0(kLessonUrl);
  // Appended to the same list, so it runs after the load has been requested.
  lesson.SetVar("sent", std::string("(opening ") + kLessonUrl + ")");
  const Entry entries[] = {
      {"1   Window 800 x 600", Send("set_screen_size", "800"), '1'},
      {"2   Window 1024 x 768", Send("set_screen_size", "1024"), '2'},
      {"3   Full screen", Send("set_screen_size", "full"), '3'},
      {"4   Ask the size mode", Send("get_screen_size", ""), '4'},
      {"5   Check the player", Send("check_player", ""), '5'},
      {"6   Save the record below", save, '6'},
      {"7   List the records", Send("get_uservars", ""), '7'},
      {"8   Open lesson 1", lesson, '8'},
      {"0   Exit", Send("app_exit", ""), '0'},
  };
  for (const auto& e : entries) {
    // Every placed character needs a depth of its own, hence the shared counter.
    Button(w, depth++, bx, y, bw, e.caption, e.actions, e.key);
    y += 46;
  }

  // The replies, as the launcher sets them.
  const int rx = 350, rw = kWidth - rx - 20;
  Text(w, depth++, rx, 70, rw, 24, "Press a button or its key. Replies:", 16);
  int ry = 104;
  for (const char* name : {"screen_mode", "res_str", "result_str"}) {
    Text(w, depth++, rx, ry, 110, 24, name, 14);
    Text(w, depth++, rx + 110, ry, rw - 110, name == std::string("result_str") ? 96 : 24, "", 16,
         name, name == std::string("result_str"));
    // Keeps step with the field heights above: result_str is 96 high and moves ry by 100, the
    // others are 24 high and move it by 30.
    ry += name == std::string("result_str") ? 100 : 30;
  }
  Text(w, depth++, rx, ry, 110, 24, "sent", 14);
  Text(w, depth++, rx + 110, ry, rw - 110, 24, "", 16, "sent");
  ry += 40;
  Text(w, depth++, rx, ry, rw, 24, "Record to save (key;count;entry;...):", 14);
  ry += 26;
  {
    TextField input;
    input.bounds = PixelRect(0, 0, rw, 28);
    input.variable = "record";
    input.text = "1;2;5^a;7^b";
    input.fontHeightPx = 16;
    input.color = kInk;
    input.border = true;
    input.editable = true;
    // Typing here changes the variable "record", which button 6 reads when it is pressed.
    w.Place(w.DefineText(input), depth++, rx, ry);
  }
  ry += 40;
  Text(w, depth++, rx, ry, rw, 120,
       "screen_mode: 1 for 800, 2 for 1024, 3 for full screen. result_str lists every "
       "record as key^index-head;",
       13, {}, true);

  Actions init;
  init.SetVar("sent", "").Do(Op::kStop);
  w.DoAction(init);
  w.ShowFrame();
  return w.Finish();
}

std::vector<std::uint8_t> MakeLessonMovie() {
  SwfWriter w(kVersion, kWidth, kHeight, 24);
  w.FileAttributes(swf::kAttrUseNetwork);
  w.SetBackgroundColor({0xE8, 0xF1, 0xF4});
  std::uint16_t depth = 1;
  TitleBar(w, depth, "Lesson 1", {0x2E, 0x7A, 0x4A});
  Text(w, depth++, 20, 80, kWidth - 40, 30, "How much is 2 + 3?", 20);
  int x = 20;
  for (const char* answer : {"4", "5", "6"}) {
    Actions a;
    // Answer "5" gives "2;1;5^lesson1". The key is 2 for each answer.
    const std::string record = std::string("2;1;") + answer + "^lesson1";
    a.SetVar("message", std::string("Saved record ") + record + "; the records:");
    // Saved first and listed second, so that the list asked for can already hold the new record.
    a.FsCommand("save_results", record);
    a.FsCommand("get_uservars", "");
    // '4' gives 'a', '5' gives 'b' and '6' gives 'c'; this holds only while the answers are single
    // digits from 4 up.
    const char key = static_cast<char>('a' + (answer[0] - '4'));
    Button(w, depth++, x, 130, 160, std::string(1, key) + "   " + answer, a, key);
    x += 180;
  }
  Text(w, depth++, 20, 190, kWidth - 40, 24, "", 16, "message");
  Text(w, depth++, 20, 220, kWidth - 40, 96, "", 16, "result_str", true);
  Button(w, depth++, 20, 330, 200, "z   Back", ReplaceLevel0(kStartUrl), 'z');

  Actions init;
  init.SetVar("message", "Your answer is saved as record 2.").Do(Op::kStop);
  w.DoAction(init);
  w.ShowFrame();
  return w.Finish();
}

void WriteDemoCourse(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  // Creates the parent folder, drops any earlier file and writes the bytes in binary mode, which
  // keeps line-end translation from damaging them.
  auto write = [](const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    // A failed removal is not reported here; if it keeps the file from being opened, the check
    // after the write throws.
    std::error_code ec;
    fs::remove(path, ec);  // the launcher leaves course files read-only
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A stream that failed to open or to write stays failed, so this one test covers opening,
    // writing and flushing.
    if (!out.flush()) throw Error("Unable to write to " + path.string());
  };
  // The start movie goes first, so an error on the lesson leaves a new start.swf behind.
  write(folder / "start.swf", MakeStartMovie());
  write(folder / kLessonPath, MakeLessonMovie());
}

}  // namespace velmora::demo
