#include "swf/action_scan.h"

#include <gtest/gtest.h>

#include "swf/swf_writer.h"

namespace velmora::swf {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<std::string> Found(const Actions& a) {
  ActionScan scan;
  ScanActions(a.Bytes(), scan);
  std::vector<std::string> out;
  for (const auto& c : scan.calls)
    out.push_back(std::string(CallName(c.kind)) + " " + c.url +
                  (c.kind == CallKind::kFsCommand && c.argsKnown ? " " + c.args : ""));
  return out;
}

Actions Method(const std::string& object, const std::string& method, const Actions& args,
               int count) {
  Actions a = args;
  a.PushInt(count).GetVar(object).PushString(method).Do(Op::kCallMethod).Do(Op::kPop);
  return a;
}

TEST(ActionScan, FindsEachWayOfLoadingAndSendingWithLiteralTexts) {
  const struct {
    const char* name;
    Actions code;
    std::vector<std::string> expected;
  } cases[] = {
      {"fscommand", Actions().FsCommand("get_uservars", ""), {"fscommand get_uservars "}},
      {"fscommand with arguments from a variable",
       Actions().PushString("FSCommand:save_results").GetVar("record").GetUrl2(0),
       {"fscommand save_results"}},
      {"fscommand through the constant pool",
       Actions()
           .ConstantPool({"fscommand:app_exit", "x"})
           .PushConstant(0)
           .PushConstant(1)
           .GetUrl2(0),
       {"fscommand app_exit x"}},
      {"loadMovieNum",
       Actions().GetUrl("Data\\Lesson1.swf", "_level1"),
       {"loadMovieNum Data\\Lesson1.swf"}},
      {"loadMovieNum computed level",
       Actions().PushString("a.swf").PushString("_level").GetVar("n").Do(Op::kStringAdd).GetUrl2(0),
       {"getURL a.swf"}},
      {"getURL", Actions().GetUrl("http://example.com/", "_blank"), {"getURL http://example.com/"}},
      {"loadMovie into a clip",
       Actions().PushString("data/a.swf").PushString("holder").GetUrl2(kGetUrl2LoadTarget),
       {"loadMovie data/a.swf"}},
      {"loadVariables",
       Actions()
           .PushString("vars.txt")
           .PushString("_level0")
           .GetUrl2(kGetUrl2LoadVariables | kGetUrl2LoadTarget),
       {"loadVariables vars.txt"}},
      {"LoadVars.load",
       Method("lv", "load", Actions().PushString("data\\v.txt"), 1),
       {"load data\\v.txt"}},
      {"Sound.loadSound, two arguments",
       Method("snd", "loadSound", Actions().PushBool(true).PushString("a.mp3"), 2),
       {"loadSound a.mp3"}},
      {"MovieClipLoader.loadClip",
       Method("mcl", "loadClip", Actions().GetVar("holder").PushString("CHILD.swf"), 2),
       {"loadMovie CHILD.swf"}},
      {"a path from a variable is not known", Method("lv", "load", Actions().GetVar("p"), 1), {}},
      {"another method", Method("lv", "send", Actions().PushString("x.txt"), 1), {}},
      {"a count that is no whole number",
       Actions().PushString("x.txt").PushNumber(1e300).GetVar("lv").PushString("load").Do(
           Op::kCallMethod),
       {}},
      {"an unload (empty path)", Actions().GetUrl("", "_level1"), {}},
      {"a call inside a function body",
       Actions().DefineFunction("f", {}, Actions().FsCommand("check_player", "")),
       {"fscommand check_player "}},
  };
  for (const auto& c : cases) EXPECT_EQ(Found(c.code), c.expected) << c.name;
}

TEST(ActionScan, AnActionRunningPastItsBlockCountsAsUnreadable) {
  Bytes code = Actions().FsCommand("app_exit", "").Bytes();
  code.pop_back();  // the end flag
  code.insert(code.end(), {0x96, 0x40, 0x00, 0x00, 'a'});
  ActionScan scan;
  ScanActions(code, scan);
  EXPECT_EQ(scan.unreadableBlocks, 1);
  ASSERT_EQ(scan.calls.size(), 1u);  // what came before is kept
  EXPECT_EQ(scan.calls[0].url, "app_exit");
}

TEST(ActionScan, ReadsFramesButtonsAndSprites) {
  SwfWriter w(8, 100, 100, 12);
  w.DoAction(Actions().FsCommand("frame", ""));
  ButtonFace face;
  face.bounds = PixelRect(0, 0, 10, 10);
  w.Place(w.DefineButton(face, Actions().FsCommand("button", "")), 1);
  // A sprite with one frame of actions.
  ByteWriter sprite;
  sprite.U16(50);
  sprite.U16(1);
  const Bytes code = Actions().GetUrl("inner.swf", "_level2").Bytes();
  sprite.U16(static_cast<std::uint16_t>(tag::kDoAction << 6 | 0x3F));
  sprite.U32(static_cast<std::uint32_t>(code.size()));
  sprite.Raw(code);
  sprite.U16(static_cast<std::uint16_t>(tag::kShowFrame << 6));
  sprite.U16(0);
  w.Tag(tag::kDefineSprite, sprite.Bytes());
  w.ShowFrame();
  const auto movie = SwfMovie::Parse(w.Finish(Compression::kZlib));
  const auto scan = ScanMovieActions(movie);
  std::vector<std::string> urls;
  for (const auto& c : scan.calls) urls.push_back(c.url);
  EXPECT_EQ(urls, (std::vector<std::string>{"frame", "button", "inner.swf"}));
  EXPECT_EQ(scan.unreadableBlocks, 0);
}

}  // namespace
}  // namespace velmora::swf
