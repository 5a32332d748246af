#include "platform/swf/VarsInjector.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/swf/SwfReader.h"
#include "platform/swf/SwfWriter.h"
#include "tests/platform/swf/swf_probe.h"

namespace velmora::swf {
namespace {

using velmora::testing::TagCodes;
using velmora::testing::WalkActions;
using Bytes = std::vector<std::uint8_t>;

const VarsPoll kPoll{"velmora://course/__velmora/vars", 40, 25, 0};

// A course movie as a tool would write it: preamble tags, content, two frames.
Bytes CourseMovie(std::uint8_t version, Compression compression, bool metadata = true) {
  SwfWriter w(version, 200, 100, 24);
  if (version >= 8) w.FileAttributes(kAttrUseNetwork | (metadata ? kAttrHasMetadata : 0));
  if (metadata) {
    const std::uint8_t xml[] = {'<', 'x', '/', '>', 0};
    w.Tag(tag::kMetadata, xml);
  }
  w.SetBackgroundColor({9, 9, 9});
  w.Place(w.DefineRectangle(PixelRect(0, 0, 20, 20), {1, 2, 3}), 1);
  w.DoAction(Actions().SetVar("own", "1"));
  w.ShowFrame();
  w.DoAction(Actions().Do(Op::kStop));
  w.ShowFrame();
  return w.Finish(compression);
}

Bytes Avm2Movie() {
  SwfWriter w(9, 100, 100, 24);
  w.FileAttributes(kAttrActionScript3 | kAttrUseNetwork);
  const std::uint8_t abc[] = {1, 0, 0, 0, 0};
  w.Tag(tag::kDoAbc, abc);
  w.ShowFrame();
  return w.Finish();
}

TEST(VarsInjector, InsertsTheBlockAfterThePreambleAndFixesTheLength) {
  struct Case {
    std::uint8_t version;
    Compression compression;
    bool metadata;
    InjectedForm form;
    char signature;  // of the result
  };
  const Case cases[] = {{6, Compression::kNone, false, InjectedForm::kAsGiven, 'F'},
                        {7, Compression::kZlib, true, InjectedForm::kAsGiven, 'C'},
                        {7, Compression::kZlib, true, InjectedForm::kUncompressed, 'F'},
                        {8, Compression::kNone, true, InjectedForm::kUncompressed, 'F'},
                        {9, Compression::kZlib, false, InjectedForm::kAsGiven, 'C'},
                        {10, Compression::kNone, true, InjectedForm::kAsGiven, 'F'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "version " << int(c.version) << ", " << c.signature);
    const Bytes original = CourseMovie(c.version, c.compression, c.metadata);
    const Bytes injected = InjectVarsPoll(original, kPoll, c.form);
    const auto before = SwfMovie::Parse(original);
    const auto after = SwfMovie::Parse(injected);

    EXPECT_EQ(after.Signature(), c.signature);
    EXPECT_EQ(after.Version(), c.version);
    EXPECT_EQ(after.FrameCount(), before.FrameCount());
    EXPECT_EQ(after.Frame(), before.Frame());
    const std::size_t blockSize = 6 + VarsPollScript(kPoll).Bytes().size();
    EXPECT_EQ(after.DeclaredLength(), before.DeclaredLength() + blockSize);
    EXPECT_EQ(after.Data().size(), after.DeclaredLength());
    if (c.signature == 'F') {
      EXPECT_EQ(injected.size(), after.DeclaredLength());
    }

    // The same tags, with one DoAction more after the preamble.
    auto codes = TagCodes(before);
    const auto firstContent =
        std::find(codes.begin(), codes.end(), tag::kDefineShape) - codes.begin();
    codes.insert(codes.begin() + firstContent, tag::kDoAction);
    EXPECT_EQ(TagCodes(after), codes);
    const auto& block = after.Tags()[static_cast<std::size_t>(firstContent)];
    const auto body = after.Body(block);
    EXPECT_EQ(Bytes(body.begin(), body.end()), VarsPollScript(kPoll).Bytes());

    // Every original tag's bytes are kept.
    for (std::size_t i = 0, j = 0; i < before.Tags().size(); ++i, ++j) {
      if (j == static_cast<std::size_t>(firstContent)) ++j;
      const auto a = before.Body(before.Tags()[i]);
      const auto b = after.Body(after.Tags()[j]);
      EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << "tag " << i;
    }
  }
}

TEST(VarsInjector, TheScriptPollsTheUrlWithLoadVariablesOnATimer) {
  const VarsPoll poll{"velmora://x/__velmora/vars", 33, 7, 4};
  const auto code = VarsPollScript(poll).Bytes();
  const auto records = WalkActions(code);
  auto hasString = [&](const std::string& s) {
    return std::any_of(records.begin(), records.end(), [&](const auto& r) {
      return std::find(r.strings.begin(), r.strings.end(), s) != r.strings.end();
    });
  };
  EXPECT_TRUE(hasString("velmora://x/__velmora/vars?seq="));
  EXPECT_TRUE(hasString("&n="));
  EXPECT_TRUE(hasString("setInterval"));
  EXPECT_TRUE(hasString("_level0"));
  EXPECT_TRUE(hasString("__velmora_ack"));
  EXPECT_TRUE(hasString("__velmora_seq"));
  auto pushesInt = [&](std::int32_t v) {
    return std::any_of(records.begin(), records.end(), [&](const auto& r) {
      return r.code == 0x96 && r.payload.size() == 5 && r.payload[0] == 7 &&
             static_cast<std::int32_t>(r.payload[1] | r.payload[2] << 8 | r.payload[3] << 16 |
                                       r.payload[4] << 24) == v;
    });
  };
  EXPECT_TRUE(pushesInt(33));
  EXPECT_TRUE(pushesInt(7));
  EXPECT_TRUE(pushesInt(4));
  // loadVariablesNum: GetURL2 with the load-variables flag and no method.
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const auto& r) {
    return r.code == 0x9A && r.payload == Bytes{0x80};
  }));
}

TEST(VarsInjector, MoviesItCannotServeComeBackUnchanged) {
  Bytes lzma = CourseMovie(8, Compression::kNone);
  lzma[0] = 'Z';  // the body does not matter: it is never read
  Bytes old = CourseMovie(6, Compression::kNone);
  old[3] = 5;
  struct Case {
    const char* name;
    Bytes movie;
    MovieKind kind;
  };
  const Case cases[] = {{"ActionScript 3", Avm2Movie(), MovieKind::kAvm2},
                        {"LZMA", lzma, MovieKind::kLzma},
                        {"SWF 5", old, MovieKind::kTooOld}};
  for (const auto& c : cases) {
    EXPECT_EQ(Classify(c.movie), c.kind) << c.name;
    EXPECT_EQ(InjectVarsPoll(c.movie, kPoll), c.movie) << c.name;
  }
  EXPECT_EQ(Classify(CourseMovie(8, Compression::kZlib)), MovieKind::kAvm1);
}

TEST(VarsInjector, BrokenMoviesAreRefusedWithTheirReason) {
  const Bytes fws = CourseMovie(8, Compression::kNone);
  const Bytes cws = CourseMovie(8, Compression::kZlib);
  Bytes cut(fws.begin(), fws.end() - 5);
  // Only the content counts: a stream cut after the declared length is complete enough.
  Bytes cutCws(cws.begin(), cws.begin() + static_cast<std::ptrdiff_t>(cws.size() / 2));
  Bytes damaged = cws;
  for (std::size_t i = 10; i < damaged.size(); ++i) damaged[i] ^= 0x5A;
  Bytes badTag = fws;
  // Make the last tag (End) claim a long body that is not there.
  badTag[badTag.size() - 2] = 0x3F;
  Bytes bigLength = fws;
  bigLength[7] = 0x7F;

  struct Case {
    const char* name;
    Bytes movie;
    const char* message;
  };
  const Case cases[] = {
      {"empty", {}, "Not a Flash movie: the file is too short"},
      {"short", {'F', 'W', 'S', 8}, "Not a Flash movie: the file is too short"},
      {"text", Bytes{'<', 'h', 't', 'm', 'l', '>', ' ', ' ', ' '},
       "Not a Flash movie: unknown signature"},
      {"truncated", cut, "The movie is truncated"},
      {"truncated CWS", cutCws, "The movie is truncated"},
      {"damaged CWS", damaged, "The movie's compressed data is damaged"},
      {"tag past the end", badTag, "The movie is truncated"},
      {"absurd length", bigLength, "The movie is too large"},
  };
  for (const auto& c : cases) {
    try {
      InjectVarsPoll(c.movie, kPoll);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const SwfError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
}

TEST(VarsInjector, PollSettingsMustMakeSense) {
  for (const VarsPoll& poll :
       {VarsPoll{"", 40, 25, 0}, VarsPoll{"u", 0, 25, 0}, VarsPoll{"u", 40, 0, 0}})
    EXPECT_THROW(InjectVarsPoll(CourseMovie(8, Compression::kNone), poll), SwfError);
}

TEST(VarsInjector, AMovieWithNothingButPreambleGetsTheBlockBeforeEnd) {
  SwfWriter w(8, 10, 10, 1);
  w.FileAttributes(0);
  const auto m = SwfMovie::Parse(InjectVarsPoll(w.Finish(), kPoll));
  EXPECT_EQ(TagCodes(m),
            (std::vector<std::uint16_t>{tag::kFileAttributes, tag::kDoAction, tag::kEnd}));
}

}  // namespace
}  // namespace velmora::swf
