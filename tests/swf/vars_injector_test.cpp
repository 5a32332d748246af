#include "swf/vars_injector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "swf/swf_reader.h"
#include "swf/swf_writer.h"
#include "tests/swf/swf_probe.h"

namespace velmora::swf {
namespace {

using velmora::testing::TagCodes;
using velmora::testing::WalkActions;
using Bytes = std::vector<std::uint8_t>;

const VarsPoll kPoll{"velmora://app/vars", 0, "k3x9"};

// The tags the block adds: an empty sprite of its own and its init action.
const std::vector<std::uint16_t> kBlockTags = {tag::kDefineSprite, tag::kDoInitAction};
// What the block adds to a movie's length.
std::size_t BlockSize() {
  return (6 + 8) + (6 + 2 + VarsPollScript(kPoll).Bytes().size());
}

// The script of the init action at tags[at], which must belong to the sprite at tags[at - 1].
Bytes InitScript(const SwfMovie& m, std::size_t at) {
  const auto sprite = m.Body(m.Tags().at(at - 1));
  const auto init = m.Body(m.Tags().at(at));
  EXPECT_EQ(m.Tags()[at - 1].code, tag::kDefineSprite);
  EXPECT_EQ(m.Tags()[at].code, tag::kDoInitAction);
  EXPECT_TRUE(std::equal(sprite.begin(), sprite.begin() + 2, init.begin())) << "sprite id";
  return Bytes(init.begin() + 2, init.end());
}

// A course movie as a tool would write it: preamble tags, content, two frames.
Bytes CourseMovie(std::uint8_t version, Compression compression, bool metadata = true) {
  // With version 8 and metadata the preamble is three tags: attributes, metadata and background.
  // The first content tag, DefineShape, is then at index 3, which the test of damaged movies
  // relies on. Below version 8 the attributes tag is left out.
  SwfWriter w(version, 200, 100, 24);
  if (version >= 8) w.FileAttributes(kAttrUseNetwork | (metadata ? kAttrHasMetadata : 0));
  if (metadata) {
    const std::uint8_t xml[] = {'<', 'x', '/', '>', 0};
    w.Tag(tag::kMetadata, xml);
  }
  w.SetBackgroundColor({9, 9, 9});
  // The inner call runs first, so the shape's definition precedes its placement.
  w.Place(w.DefineRectangle(PixelRect(0, 0, 20, 20), {1, 2, 3}), 1);
  w.DoAction(Actions().SetVar("own", "1"));
  w.ShowFrame();
  w.DoAction(Actions().Do(Op::kStop));
  w.ShowFrame();
  return w.Finish(compression);
}

// A "CWS" header declaring length, then body compressed.
Bytes Compressed(std::uint32_t length, const Bytes& body) {
  // The length is written as passed, low byte first, and isn't checked against the body, so a test
  // can declare whatever it needs. It should count the 8 header bytes to be truthful.
  Bytes movie = {'C', 'W', 'S', 8};
  for (int shift = 0; shift < 32; shift += 8)
    movie.push_back(static_cast<std::uint8_t>(length >> shift));
  const Bytes stream = Deflate(body);
  movie.insert(movie.end(), stream.begin(), stream.end());
  return movie;
}

Bytes Avm2Movie() {
  SwfWriter w(9, 100, 100, 24);
  // The ActionScript 3 flag goes with a DoAbc tag, in place of the DoAction tags a course movie
  // has.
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
    EXPECT_EQ(after.DeclaredLength(), before.DeclaredLength() + BlockSize());
    EXPECT_EQ(after.Data().size(), after.DeclaredLength());
    if (c.signature == 'F') {
      EXPECT_EQ(injected.size(), after.DeclaredLength());
    }

    // The same tags, with the block's after the preamble.
    auto codes = TagCodes(before);
    const auto firstContent =
        std::find(codes.begin(), codes.end(), tag::kDefineShape) - codes.begin();
    codes.insert(codes.begin() + firstContent, kBlockTags.begin(), kBlockTags.end());
    EXPECT_EQ(TagCodes(after), codes);
    EXPECT_EQ(InitScript(after, static_cast<std::size_t>(firstContent) + 1),
              VarsPollScript(kPoll).Bytes());

    // Every original tag's bytes are kept.
    for (std::size_t i = 0, j = 0; i < before.Tags().size(); ++i, ++j) {
      if (j == static_cast<std::size_t>(firstContent)) j += kBlockTags.size();
      const auto a = before.Body(before.Tags()[i]);
      const auto b = after.Body(after.Tags()[j]);
      EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << "tag " << i;
    }
  }
}

TEST(VarsInjector, TheScriptAsksTheUrlThroughAPrivateLoadVarsAndKeepsNoNamesOfItsOwn) {
  const VarsPoll poll{"velmora://x/replies", 4, "k3x9"};
  const auto records = WalkActions(VarsPollScript(poll).Bytes());
  std::vector<std::string> strings;
  for (const auto& r : records) strings.insert(strings.end(), r.strings.begin(), r.strings.end());
  auto has = [&](const std::string& s) {
    return std::find(strings.begin(), strings.end(), s) != strings.end();
  };
  for (const char* s : {"velmora://x/replies?id=k3x9&after=", "&first=", "LoadVars", "load",
                        "onData", "decode", "_level0", "_level", "unloadMovie"})
    EXPECT_TRUE(has(s)) << s;
  // No timer, no shared state, no loading into a level: nothing a movie could see or clear.
  for (const char* s : {"setInterval", "_global", "_root"}) EXPECT_FALSE(has(s)) << s;
  EXPECT_FALSE(std::any_of(records.begin(), records.end(), [](const auto& r) {
    return r.code == 0x9A;  // GetURL2: loadVariables and the like
  }));
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const auto& r) {
    return r.code == 0x96 && r.payload == Bytes{7, 4, 0, 0, 0};  // the initial sequence number
  }));
  // Outside its function the block only compares this with _level0: it defines nothing there.
  std::size_t functions = 0, bodyEnd = 0;
  for (const auto& r : records) {
    if (r.offset < bodyEnd) continue;
    if (r.code == 0x9B) {
      const std::size_t bodySize =
          r.payload[r.payload.size() - 2] | static_cast<std::size_t>(r.payload.back()) << 8;
      bodyEnd = r.offset + 3 + r.payload.size() + bodySize;
      ++functions;
      continue;
    }
    EXPECT_NE(r.code, 0x1D) << "SetVariable at the movie's level";
    EXPECT_NE(r.code, 0x3C) << "DefineLocal at the movie's level";
    EXPECT_NE(r.code, 0x4F) << "SetMember at the movie's level";
  }
  EXPECT_EQ(functions, 1u);
}

TEST(VarsInjector, MoviesItCannotServeComeBackUnchanged) {
  Bytes lzma = CourseMovie(8, Compression::kNone);
  lzma[0] = 'Z';  // the body does not matter: it is never read
  Bytes old = CourseMovie(6, Compression::kNone);
  // The version byte is patched afterwards because SwfWriter refuses to write version 5.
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
    // Unchanged means byte for byte, and no exception: these are real movies, unlike the input of
    // the next test.
    EXPECT_EQ(InjectVarsPoll(c.movie, kPoll), c.movie) << c.name;
  }
  EXPECT_EQ(Classify(CourseMovie(8, Compression::kZlib)), MovieKind::kAvm1);
}

TEST(VarsInjector, MoviesThePlayerCannotReadAreRefusedWithTheirReason) {
  const Bytes fws = CourseMovie(8, Compression::kNone);
  Bytes bigLength = fws;
  bigLength[7] = 0x7F;
  Bytes belowHeader = fws;
  belowHeader[4] = 7;
  belowHeader[5] = belowHeader[6] = belowHeader[7] = 0;
  Bytes zero = belowHeader;
  zero[4] = 0;
  Bytes noFrameHeader = belowHeader;
  noFrameHeader[4] = 9;  // one byte of the frame rectangle, no more
  const Bytes cws = CourseMovie(8, Compression::kZlib);
  Bytes garbage = cws;
  for (std::size_t i = 8; i < garbage.size(); ++i) garbage[i] ^= 0x5A;
  // Eight bytes that claim 353 MB; a real bomb, 100 MiB of zeros in about 100 KB.
  const Bytes tiny = {'C', 'W', 'S', 8, 0x08, 0x00, 0x0B, 0x15};
  const Bytes bomb = Compressed((100 << 20) + 8, Bytes(std::size_t{100} << 20, 0));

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
      {"declared length zero", zero, "Not a Flash movie: bad file length"},
      {"declared length 7", belowHeader, "Not a Flash movie: bad file length"},
      {"no frame header", noFrameHeader, "The movie is truncated"},
      {"compressed data that is not zlib", garbage, "The movie is truncated"},
      {"absurd length", bigLength,
       "The movie declares 2033 MiB uncompressed, more than the 64 MiB a movie may take"},
      {"eight bytes claiming 353 MB", tiny,
       "The movie declares 337 MiB uncompressed, more than the 64 MiB a movie may take"},
      {"zlib bomb", bomb,
       "The movie declares 101 MiB uncompressed, more than the 64 MiB a movie may take"},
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

// A source that gives at most `chunk` bytes a read, as a file might.
ReadSome Source(const Bytes& bytes, std::size_t chunk) {
  // The returned function keeps a reference to bytes, which must outlive it, and its own position,
  // so a new Source is needed to read from the start again. With 10 bytes and a chunk of 7 the
  // reads give 7, 3 and then 0, which marks the end.
  return [&bytes, chunk, at = std::size_t{0}](std::uint8_t* into, std::size_t most) mutable {
    const std::size_t n = std::min({most, chunk, bytes.size() - at});
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, into);
    at += n;
    return n;
  };
}

// What the player would have to hold decides, however the movie hides it: its header, what its
// compressed stream gives past the declared length (the player inflates it all), its file.
TEST(VarsInjector, AMovieOverTheBoundIsRefusedNotHandedOn) {
  static_assert(kMaxMovieSize == std::size_t{64} << 20, "the cases are sized for 64 MiB");
  const Bytes zeros((std::size_t{64} << 20) + 1, 0);
  Bytes small = CourseMovie(8, Compression::kNone);
  small.resize(small.size() - 2);  // without End: the zeros read on as more tags
  Bytes body(small.begin() + 8, small.end());
  body.insert(body.end(), zeros.begin(), zeros.end());
  const Bytes overrun = Compressed(static_cast<std::uint32_t>(small.size()), body);
  Bytes oldOverrun = overrun;
  oldOverrun[3] = 5;  // too old for the block: it would go out as it is
  Bytes avm2Overrun = Avm2Movie();
  avm2Overrun = Compressed(static_cast<std::uint32_t>(avm2Overrun.size()), [&] {
    Bytes b(avm2Overrun.begin() + 8, avm2Overrun.end());
    b.insert(b.end(), zeros.begin(), zeros.end());
    return b;
  }());
  Bytes lzmaClaim = CourseMovie(8, Compression::kNone);
  lzmaClaim[0] = 'Z';
  lzmaClaim[7] = 0x10;
  Bytes bigFile = CourseMovie(8, Compression::kNone);
  bigFile.resize(zeros.size() + 8);

  const std::string inflates = "The movie inflates to more than the 64 MiB a movie may take";
  struct Case {
    const char* name;
    const Bytes& movie;
    std::string message;
  };
  const Case cases[] = {
      {"a stream past its declared length", overrun, inflates},
      {"the same in SWF 5", oldOverrun, inflates},
      {"the same in ActionScript 3", avm2Overrun, inflates},
      {"LZMA claiming 256 MiB", lzmaClaim,
       "The movie declares 257 MiB uncompressed, more than the 64 MiB a movie may take"},
      {"a file over the bound", bigFile,
       "The file holds 65 MiB, more than the 64 MiB a movie may take"},
  };
  for (const auto& c : cases) {
    const ServedMovie served = ServeWithVarsPoll(c.movie, kPoll);
    EXPECT_EQ(served.refused, c.message) << c.name;
    EXPECT_FALSE(served.asGiven) << c.name;
    EXPECT_EQ(served.Size(), 0u) << c.name;
    // Read from a file, the same; the file's own size is the server's to check.
    if (&c.movie != &bigFile) {
      EXPECT_EQ(ServeWithVarsPoll(Source(c.movie, 4096), kPoll).refused, c.message) << c.name;
    }
  }
  // Up to the bound a stream may run on past its declared length, as before.
  Bytes within(small.begin() + 8, small.end());
  within.insert(within.end(), zeros.begin(), zeros.end() - 4096);
  const ServedMovie served =
      ServeWithVarsPoll(Compressed(static_cast<std::uint32_t>(small.size()), within), kPoll);
  EXPECT_EQ(served.refused, "");
  EXPECT_FALSE(served.asGiven);
}

TEST(VarsInjector, InflatesExactlyTheDeclaredLengthWhateverTheStreamHolds) {
  const Bytes body(5000, 7);
  const Bytes stream = Deflate(body);
  // The second argument is a demand, not a hint: 5000 gives the whole body, 10 its first ten
  // bytes, and 5001 throws because the stream ends one byte short.
  EXPECT_EQ(Inflate(stream, 5000), body);
  EXPECT_EQ(Inflate(stream, 10), Bytes(10, 7));  // the rest of the stream is not wanted
  EXPECT_THROW(Inflate(stream, 5001), SwfError);
  EXPECT_THROW(Inflate(Bytes{1, 2}, 5000), SwfError);  // beyond what two bytes can hold
}

TEST(VarsInjector, AServedMovieIsTheInjectedOneWithoutACopyOfTheMovie) {
  for (const Compression compression : {Compression::kNone, Compression::kZlib}) {
    SCOPED_TRACE(compression == Compression::kNone ? "FWS" : "CWS");
    Bytes movie = CourseMovie(8, compression);
    const Bytes expected = InjectVarsPoll(movie, kPoll);
    // Noted before the move, since moving a vector hands over its buffer: the same address
    // afterwards shows that the bytes weren't copied. The expected result is also made first, as
    // movie is given away below.
    const std::uint8_t* buffer = movie.data();
    const ServedMovie served = ServeWithVarsPoll(std::move(movie), kPoll);
    EXPECT_EQ(served.Joined(), expected);
    EXPECT_EQ(served.Size(), expected.size());
    // The uncompressed movie goes out of the very buffer it was read into.
    if (compression == Compression::kNone) {
      EXPECT_EQ(served.data.data(), buffer);
    }
  }
}

// Damaged movies that the player plays anyway get the block too, and go out as the player
// reads them: what it would not read stays out, what it would read stays in.
TEST(VarsInjector, DamagedMoviesAreServedAsThePlayerReadsThem) {
  const Bytes fws = CourseMovie(8, Compression::kNone);
  const Bytes cws = CourseMovie(8, Compression::kZlib);
  const auto whole = SwfMovie::Parse(fws);
  ASSERT_TRUE(whole.Intact());
  const auto& tags = whole.Tags();
  const std::size_t secondFrame = tags[tags.size() - 3].offset;  // DoAction(stop), ShowFrame, End

  auto withLength = [](Bytes movie, std::uint32_t length) {
    for (int i = 0; i < 4; ++i) movie[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    return movie;
  };
  Bytes tagPastEnd = fws;
  tagPastEnd[tagPastEnd.size() - 2] = 0x3F;  // End claims a long body that is not there
  Bytes oversizedCount = fws;
  oversizedCount[whole.BodyOffset() - 1] = 0xFF;  // the frame count's high byte
  Bytes cutCws(cws.begin(), cws.begin() + static_cast<std::ptrdiff_t>(cws.size() - 6));

  struct Case {
    const char* name;
    Bytes movie;
    std::size_t keptBytes;                 // of the original, uncompressed; 0: not checked
    std::vector<std::uint16_t> tailCodes;  // the last tags read
  };
  const Case cases[] = {
      {"declared length too long",
       withLength(fws, static_cast<std::uint32_t>(fws.size() + 900)),
       fws.size(),
       {tag::kShowFrame, tag::kEnd}},
      {"declared length too short",
       withLength(fws, static_cast<std::uint32_t>(secondFrame)),
       secondFrame,
       {tag::kDoAction, tag::kShowFrame}},
      {"a tag past the end", tagPastEnd, fws.size(), {tag::kDoAction, tag::kShowFrame}},
      {"an oversized frame count", oversizedCount, fws.size(), {tag::kShowFrame, tag::kEnd}},
      {"compressed stream cut short", cutCws, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes injected = InjectVarsPoll(c.movie, kPoll);
    const auto after = SwfMovie::Parse(injected);
    EXPECT_EQ(after.Signature(), 'F');
    EXPECT_EQ(injected.size(), after.DeclaredLength());
    const auto codes = TagCodes(after);
    ASSERT_GE(codes.size(), 5u);
    ASSERT_GE(codes.size(), 6u);
    // The block right after the preamble, in the first frame.
    EXPECT_EQ(codes[5], tag::kDefineShape);
    EXPECT_EQ(InitScript(after, 4), VarsPollScript(kPoll).Bytes());
    if (c.keptBytes > 0) {
      EXPECT_EQ(injected.size(), c.keptBytes + BlockSize());
      ASSERT_GE(codes.size(), c.tailCodes.size());
      EXPECT_TRUE(std::equal(codes.end() - static_cast<std::ptrdiff_t>(c.tailCodes.size()),
                             codes.end(), c.tailCodes.begin(), c.tailCodes.end()));
    }
  }
}

TEST(VarsInjector, AMovieReadFromASourceIsServedAsTheOneInMemory) {
  Bytes lzma = CourseMovie(8, Compression::kNone);
  lzma[0] = 'Z';
  Bytes cut = CourseMovie(8, Compression::kZlib);
  cut.resize(cut.size() - 10);
  for (const Bytes& movie :
       {CourseMovie(8, Compression::kNone), CourseMovie(6, Compression::kZlib),
        CourseMovie(10, Compression::kZlib, false), Avm2Movie(), lzma, cut, Bytes{'F', 'W'}}) {
    const ServedMovie inMemory = ServeWithVarsPoll(movie, kPoll);
    // One byte a read splits each multi-byte field, 7 ends the first read inside the 8-byte
    // header, and size + 1 can deliver the whole movie at once.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, movie.size() + 1}) {
      const ServedMovie read = ServeWithVarsPoll(Source(movie, chunk), kPoll);
      EXPECT_EQ(read.asGiven, inMemory.asGiven);
      if (read.asGiven) {
        EXPECT_TRUE(read.data.empty());  // the file itself goes out
      } else {
        EXPECT_EQ(read.Joined(), inMemory.Joined());
      }
    }
  }
  // A read that fails is not taken for the end of the movie.
  const ReadSome failing = [](std::uint8_t*, std::size_t) -> std::size_t {
    // The exception has to pass through the serving code. If it were treated as a read of 0 bytes,
    // the movie would look merely short and be served as given.
    throw Error("File access denied");
  };
  EXPECT_THROW(ServeWithVarsPoll(failing, kPoll), Error);
}

TEST(VarsInjector, AServedMovieThatGetsNoBlockGoesOutAsGiven) {
  Bytes lzma = CourseMovie(8, Compression::kNone);
  lzma[0] = 'Z';
  const Bytes garbage = {'<', 'h', 't', 'm', 'l', '>', 0, 0, 0, 0};
  // Text and empty input, which InjectVarsPoll refuses with an exception, are handed back here
  // without one, like the two movies that can't take the block.
  for (const Bytes& movie : {Avm2Movie(), lzma, garbage, Bytes{}}) {
    const ServedMovie served = ServeWithVarsPoll(movie, kPoll);
    EXPECT_TRUE(served.asGiven);
    EXPECT_TRUE(served.head.empty());
    EXPECT_EQ(served.Joined(), movie);
  }
  // An ActionScript 3 movie with bytes after its declared end goes out as far as it declares.
  Bytes trailing = Avm2Movie();
  // Taken before the three extra bytes are added, so it marks where the movie proper ends.
  const std::size_t declared = trailing.size();
  trailing.insert(trailing.end(), {1, 2, 3});
  EXPECT_EQ(ServeWithVarsPoll(trailing, kPoll).Joined(),
            Bytes(trailing.begin(), trailing.begin() + declared));
}

TEST(VarsInjector, TheScriptNeedsAUrlAndAnInstanceThatFitsInAQuery) {
  for (const VarsPoll& poll : {VarsPoll{"", 0, "k3x9"}, VarsPoll{"velmora://app/vars", 0, ""},
                               VarsPoll{"velmora://app/vars", 0, "a&first=1"}})
    EXPECT_THROW(InjectVarsPoll(CourseMovie(8, Compression::kNone), poll), SwfError);
}

// The block's sprite takes an id that nothing in the movie uses, imports included.
TEST(VarsInjector, TheBlocksSpriteTakesAnIdNoCharacterHas) {
  auto idAfter = [](const std::function<void(SwfWriter&)>& content) {
    SwfWriter w(8, 10, 10, 1);
    content(w);
    w.ShowFrame();
    return UnusedCharacterId(SwfMovie::Parse(w.Finish()));
  };
  EXPECT_EQ(idAfter([](SwfWriter&) {}), 1);
  EXPECT_EQ(idAfter([](SwfWriter& w) {
              w.Place(w.DefineRectangle(PixelRect(0, 0, 5, 5), {1, 2, 3}), 1);
              w.Place(w.DefineRectangle(PixelRect(0, 0, 5, 5), {1, 2, 3}), 2);
            }),
            3);
  // ImportAssets2 of ids 7 and 65535: the highest is taken, so the first free one is used.
  const std::uint8_t imports[] = {'l', '.', 's', 'w', 'f', 0,    1,    0,   2,
                                  0,   7,   0,   'a', 0,   0xFF, 0xFF, 'b', 0};
  EXPECT_EQ(idAfter([&](SwfWriter& w) { w.Tag(71, imports); }), 1);
  EXPECT_EQ(idAfter([&](SwfWriter& w) {
              w.DefineRectangle(PixelRect(0, 0, 5, 5), {1, 2, 3});
              w.Tag(71, imports);
            }),
            2);
}

TEST(VarsInjector, AMovieWithNothingButPreambleGetsTheBlockBeforeEnd) {
  SwfWriter w(8, 10, 10, 1);
  w.FileAttributes(0);
  const auto m = SwfMovie::Parse(InjectVarsPoll(w.Finish(), kPoll));
  EXPECT_EQ(TagCodes(m), (std::vector<std::uint16_t>{tag::kFileAttributes, tag::kDefineSprite,
                                                     tag::kDoInitAction, tag::kEnd}));
}

}  // namespace
}  // namespace velmora::swf
