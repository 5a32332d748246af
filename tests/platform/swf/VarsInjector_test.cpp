/*
 * Checks how a polling script is put into a Flash movie and how the result is served. Small movies
 * are built with SwfWriter, passed through InjectVarsPoll or ServeWithVarsPoll, and parsed again
 * with SwfMovie to compare tags, lengths and bytes. The two entry points treat bad input
 * differently: injection throws an SwfError with a set message, while serving hands the movie out
 * as given. Both leave alone the kinds that cannot take the script. Serving is tested from memory
 * and from a chunked source, which must agree.
 */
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

// The two middle numbers must not be zero for a poll to be accepted, but the last one may be, as
// it is here.
const VarsPoll kPoll{"velmora://course/__velmora/vars", 40, 25, 0};

// A course movie as a tool would write it: preamble tags, content, two frames.
Bytes CourseMovie(std::uint8_t version, Compression compression, bool metadata = true) {
  SwfWriter w(version, 200, 100, 24);
  // FileAttributes is written only from version 8 on, so older movies begin with Metadata or the
  // background colour. This makes the length of the preamble vary between cases, and with it the
  // place of the block.
  if (version >= 8) w.FileAttributes(kAttrUseNetwork | (metadata ? kAttrHasMetadata : 0));
  if (metadata) {
    const std::uint8_t xml[] = {'<', 'x', '/', '>', 0};
    w.Tag(tag::kMetadata, xml);
  }
  w.SetBackgroundColor({9, 9, 9});
  // The rectangle's DefineShape is the first tag that is not preamble; the insertion test looks
  // for it to know where the block belongs.
  w.Place(w.DefineRectangle(PixelRect(0, 0, 20, 20), {1, 2, 3}), 1);
  w.DoAction(Actions().SetVar("own", "1"));
  w.ShowFrame();
  w.DoAction(Actions().Do(Op::kStop));
  w.ShowFrame();
  return w.Finish(compression);
}

// A "CWS" header declaring length, then body compressed.
Bytes Compressed(std::uint32_t length, const Bytes& body) {
  Bytes movie = {'C', 'W', 'S', 8};
  // The length goes out low byte first: 1 << 20 becomes 00 00 10 00. It is not checked against the
  // body, so a test can make a header that lies. An honest value is the body's uncompressed size
  // plus the 8 header bytes.
  for (int shift = 0; shift < 32; shift += 8)
    movie.push_back(static_cast<std::uint8_t>(length >> shift));
  const Bytes stream = Deflate(body);
  movie.insert(movie.end(), stream.begin(), stream.end());
  return movie;
}

// The ActionScript 3 flag in FileAttributes marks this movie as one that the injected ActionScript
// 1 and 2 style block cannot serve.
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
    // The block is a DoAction tag with the long header: 2 bytes for code and short length, 4 for
    // the real length, then the script.
    const std::size_t blockSize = 6 + VarsPollScript(kPoll).Bytes().size();
    EXPECT_EQ(after.DeclaredLength(), before.DeclaredLength() + blockSize);
    // The declared length counts uncompressed bytes, so it is compared with the parsed data. Only
    // an uncompressed file has that same size on disk, as the next check asks.
    EXPECT_EQ(after.Data().size(), after.DeclaredLength());
    if (c.signature == 'F') {
      EXPECT_EQ(injected.size(), after.DeclaredLength());
    }

    // The same tags, with one DoAction more after the preamble.
    auto codes = TagCodes(before);
    // The index of the first content tag is also the number of preamble tags: 1 for version 6
    // without metadata, 2 for version 7 with it, 3 for version 8 with it.
    const auto firstContent =
        std::find(codes.begin(), codes.end(), tag::kDefineShape) - codes.begin();
    codes.insert(codes.begin() + firstContent, tag::kDoAction);
    EXPECT_EQ(TagCodes(after), codes);
    const auto& block = after.Tags()[static_cast<std::size_t>(firstContent)];
    const auto body = after.Body(block);
    EXPECT_EQ(Bytes(body.begin(), body.end()), VarsPollScript(kPoll).Bytes());

    // Every original tag's bytes are kept.
    for (std::size_t i = 0, j = 0; i < before.Tags().size(); ++i, ++j) {
      // Steps over the inserted block once, so that later tags are compared one place further on.
      // With three preamble tags, original tags 0 to 2 match 0 to 2, and tag 3 matches tag 4.
      if (j == static_cast<std::size_t>(firstContent)) ++j;
      const auto a = before.Body(before.Tags()[i]);
      const auto b = after.Body(after.Tags()[j]);
      EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << "tag " << i;
    }
  }
}

TEST(VarsInjector, TheScriptPollsTheUrlWithLoadVariablesOnATimer) {
  // The three numbers differ from one another, so each must be found in the script on its own
  // account.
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
    // Matches a push record that holds one integer and nothing else: a type byte of 7, then four
    // bytes, low byte first. The number 33 is therefore 7, 33, 0, 0, 0.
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
  // Byte 3 of the header is the version. The rest is still a version 6 movie, so the version alone
  // makes it too old.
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
    // Being unsuitable is no error: the same bytes come back and nothing is thrown, unlike the
    // broken movies in the next test.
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
  // Starts at 10 to spare the 8-byte movie header and the 2-byte zlib header, so that the fault is
  // found in the compressed data itself.
  for (std::size_t i = 10; i < damaged.size(); ++i) damaged[i] ^= 0x5A;
  // The low six bits of a tag's first byte are its length, and 0x3F there means that a 4-byte
  // length follows. End is the last tag, so nothing is left to read it from.
  Bytes badTag = fws;
  // Make the last tag (End) claim a long body that is not there.
  badTag[badTag.size() - 2] = 0x3F;
  Bytes bigLength = fws;
  // Byte 7 is the highest byte of the length, which now claims more than 2.1 billion bytes.
  bigLength[7] = 0x7F;
  // Eight bytes that claim 353 MB; a short stream that claims 1 MiB, more than zlib can expand
  // it to; a real bomb, 100 MiB of zeros in about 100 KB; a stream of 1 MiB that claims 16.
  const Bytes tiny = {'C', 'W', 'S', 8, 0x08, 0x00, 0x0B, 0x15};
  // Deflate expands by about 1032 to 1 at best, so the few bytes that 100 zeros shrink to cannot
  // yield 1 MiB.
  const Bytes claims = Compressed(1 << 20, Bytes(100, 0));
  // The length is honest here, body plus 8 header bytes, so only the size limit can refuse it.
  const Bytes bomb = Compressed((100 << 20) + 8, Bytes(std::size_t{100} << 20, 0));
  Bytes noise(1 << 20);
  // Varied bytes keep the stream from shrinking as zeros would. The 16 MiB claim then gets past
  // both the size limit and the ratio check, and fails as truncated because the content ends after
  // 1 MiB.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * i >> 7);
  const Bytes short16 = Compressed(16 << 20, noise);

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
      {"eight bytes claiming 353 MB", tiny, "The movie is too large"},
      {"claims beyond zlib", claims, "The movie claims more than its compressed data can hold"},
      {"zlib bomb", bomb, "The movie is too large"},
      {"claims more than it holds", short16, "The movie is truncated"},
  };
  for (const auto& c : cases) {
    try {
      InjectVarsPoll(c.movie, kPoll);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const SwfError& e) {
      // The text is compared, not just the type, since a movie refused for the wrong reason would
      // otherwise pass.
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
}

TEST(VarsInjector, InflatesExactlyTheDeclaredLengthWhateverTheStreamHolds) {
  const Bytes body(5000, 7);
  const Bytes stream = Deflate(body);
  EXPECT_EQ(Inflate(stream, 5000), body);
  EXPECT_EQ(Inflate(stream, 10), Bytes(10, 7));  // the rest of the stream is not wanted
  // One byte more than the stream holds is an error, never a short result. The two-byte input
  // fails too: 2 * 1032 = 2064 is less than 5000.
  EXPECT_THROW(Inflate(stream, 5001), SwfError);
  EXPECT_THROW(Inflate(Bytes{1, 2}, 5000), SwfError);  // beyond what two bytes can hold
}

TEST(VarsInjector, AServedMovieIsTheInjectedOneWithoutACopyOfTheMovie) {
  for (const Compression compression : {Compression::kNone, Compression::kZlib}) {
    SCOPED_TRACE(compression == Compression::kNone ? "FWS" : "CWS");
    Bytes movie = CourseMovie(8, compression);
    const Bytes expected = InjectVarsPoll(movie, kPoll);
    // Taken before the move, as is the expected result, because the movie is given away in the
    // call below.
    const std::uint8_t* buffer = movie.data();
    const ServedMovie served = ServeWithVarsPoll(std::move(movie), kPoll);
    EXPECT_EQ(served.Joined(), expected);
    EXPECT_EQ(served.Size(), expected.size());
    // The uncompressed movie goes out of the very buffer it was read into.
    if (compression == Compression::kNone) {
      // Moving a vector keeps its storage, so an equal address proves that the content was not
      // copied. The block travels apart from it, and Joined puts the pieces together.
      EXPECT_EQ(served.data.data(), buffer);
    }
  }
}

// A source that gives at most `chunk` bytes a read, as a file might.
ReadSome Source(const Bytes& bytes, std::size_t chunk) {
  // The position lives in the lambda and advances with each call, so every pass needs a fresh
  // source. Ten bytes in chunks of 7 come as 7, 3 and then 0, which is the end. The bytes are held
  // by reference and must outlive the source.
  return [&bytes, chunk, at = std::size_t{0}](std::uint8_t* into, std::size_t most) mutable {
    const std::size_t n = std::min({most, chunk, bytes.size() - at});
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, into);
    at += n;
    return n;
  };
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
    // Single bytes, a chunk that splits the 8-byte header, and one that takes the whole movie in a
    // single read.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, movie.size() + 1}) {
      const ServedMovie read = ServeWithVarsPoll(Source(movie, chunk), movie.size(), kPoll);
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
    throw Error("File access denied");
  };
  // A damaged movie is served as given, but a failed read must reach the caller, or a movie cut
  // short by the failure could pass for a whole one.
  EXPECT_THROW(ServeWithVarsPoll(failing, 100, kPoll), Error);
}

TEST(VarsInjector, AServedMovieThatGetsNoBlockGoesOutAsGiven) {
  Bytes lzma = CourseMovie(8, Compression::kNone);
  lzma[0] = 'Z';
  Bytes cut = CourseMovie(8, Compression::kNone);
  cut.resize(cut.size() - 3);
  const Bytes garbage = {'<', 'h', 't', 'm', 'l', '>', 0, 0, 0, 0};
  for (const Bytes& movie : {Avm2Movie(), lzma, cut, garbage, Bytes{}}) {
    const ServedMovie served = ServeWithVarsPoll(movie, kPoll);
    // Input that InjectVarsPoll refuses, such as the cut movie or the garbage, does not throw
    // here; it goes out whole with nothing put in front.
    EXPECT_TRUE(served.asGiven);
    EXPECT_TRUE(served.head.empty());
    EXPECT_EQ(served.Joined(), movie);
  }
  // An ActionScript 3 movie with bytes after its declared end goes out as far as it declares.
  Bytes trailing = Avm2Movie();
  const std::size_t declared = trailing.size();
  trailing.insert(trailing.end(), {1, 2, 3});
  EXPECT_EQ(ServeWithVarsPoll(trailing, kPoll).Joined(),
            Bytes(trailing.begin(), trailing.begin() + declared));
}

TEST(VarsInjector, PollSettingsMustMakeSense) {
  // An empty address and a zero in either of the next two numbers are each refused. The movie
  // itself is sound, so the settings are the only cause.
  for (const VarsPoll& poll :
       {VarsPoll{"", 40, 25, 0}, VarsPoll{"u", 0, 25, 0}, VarsPoll{"u", 40, 0, 0}})
    EXPECT_THROW(InjectVarsPoll(CourseMovie(8, Compression::kNone), poll), SwfError);
}

TEST(VarsInjector, AMovieWithNothingButPreambleGetsTheBlockBeforeEnd) {
  // With no content tag to stop at, the search for the insertion point must stop at End, since
  // tags placed after End would not be read.
  SwfWriter w(8, 10, 10, 1);
  w.FileAttributes(0);
  const auto m = SwfMovie::Parse(InjectVarsPoll(w.Finish(), kPoll));
  EXPECT_EQ(TagCodes(m),
            (std::vector<std::uint16_t>{tag::kFileAttributes, tag::kDoAction, tag::kEnd}));
}

}  // namespace
}  // namespace velmora::swf
