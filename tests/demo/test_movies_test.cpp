/*
 * Checks the round-trip movie both as a list of steps and as finished bytes parsed back. The steps
 * show which variable each reply is awaited in and how the saved record is put together; the
 * parsed bytes show that the same names and commands reach the actions. Each test sets only the
 * fields it is about and leaves the others at their defaults.
 */
#include "demo/test_movies.h"

#include <gtest/gtest.h>

#include "swf/swf_reader.h"
#include "tests/swf/swf_probe.h"

namespace velmora::swf {
namespace {

using velmora::testing::ActionStrings;
using velmora::testing::FsCommands;
using Names = std::vector<std::string>;

TEST(TestMovies, TheRoundTripSendsTheSixCommandsInOrder) {
  for (bool exitAtEnd : {true, false}) {
    RoundTripMovie movie;
    movie.exitAtEnd = exitAtEnd;
    const auto m = SwfMovie::Parse(MakeRoundTripMovie(movie));
    Names expected = {"set_screen_size", "get_screen_size", "check_player", "get_uservars",
                      "save_results"};
    if (exitAtEnd) expected.push_back("app_exit");
    EXPECT_EQ(FsCommands(m), expected);
  }
}

TEST(TestMovies, TheSavedRecordIsBuiltFromTheReplies) {
  RoundTripMovie movie;
  movie.key = "42";
  movie.sizeArg = "800";
  const auto steps = RoundTripSteps(movie);
  // Stops the test on a mismatch, because the lines below index the steps up to 4. The sixth step
  // is the exit, as exitAtEnd is left alone here.
  ASSERT_EQ(steps.steps.size(), 6u);
  EXPECT_EQ(steps.steps[0].args.front().text, "800");
  const Names awaited = {steps.steps[1].awaitVar, steps.steps[2].awaitVar, steps.steps[3].awaitVar};
  EXPECT_EQ(awaited, (Names{"screen_mode", "res_str", "result_str"}));
  const auto& save = steps.steps[4];
  std::string pattern;
  // Angle brackets mark the parts read from variables at run time: the literal "42;3;" followed by
  // the variable screen_mode gives "42;3;<screen_mode>".
  for (const auto& part : save.args) pattern += part.variable ? "<" + part.text + ">" : part.text;
  EXPECT_EQ(pattern, "42;3;<screen_mode>;<res_str>;<result_str>");

  // The movie reads those variables and waits for each reply.
  const auto strings = ActionStrings(SwfMovie::Parse(MakeSequenceMovie(steps)));
  for (const char* name : {"screen_mode", "res_str", "result_str", "42;3;", "800"})
    EXPECT_NE(std::find(strings.begin(), strings.end(), name), strings.end()) << name;
}

TEST(TestMovies, VersionAndCompressionAreTheCallersChoice) {
  for (std::uint8_t version : {6, 7, 8, 9, 10}) {
    RoundTripMovie movie;
    movie.version = version;
    // Versions 7 and 9 go out compressed and 6, 8 and 10 plain, so both forms are parsed back.
    movie.compression = version % 2 ? Compression::kZlib : Compression::kNone;
    const auto bytes = MakeRoundTripMovie(movie);
    EXPECT_EQ(bytes[0], version % 2 ? 'C' : 'F');
    const auto m = SwfMovie::Parse(bytes);
    EXPECT_EQ(m.Version(), version);
    EXPECT_EQ(FsCommands(m).size(), 6u);
  }
}

}  // namespace
}  // namespace velmora::swf
