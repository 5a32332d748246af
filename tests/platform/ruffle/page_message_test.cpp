// The page's messages as WebView2 hands them over: the shim's [name, value] in JSON.
#include "platform/ruffle/page_message.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::ruffle {
namespace {

using Kind = PageMessage::Kind;

// Every row is checked in all four fields, so a field that a kind does not use must come back
// empty, as command, args and why do for "started".
TEST(PageMessage, ReadsWhatTheShimPosts) {
  struct Case {
    const char* json;
    Kind kind;
    // Filled only by a "failed" message; when the page posts null as the reason, the message still
    // counts and this stays empty.
    std::string command, args, why;
  };
  const Case cases[] = {
      {R"(["ready",1])", Kind::kReady, "", "", ""},
      {R"(["started",1])", Kind::kStarted, "", "", ""},
      {R"(["fscommand",["screen_mode","1"]])", Kind::kFSCommand, "screen_mode", "1", ""},
      {R"( [ "fscommand" , [ "save" , "" ] ] )", Kind::kFSCommand, "save", "", ""},
      // Escapes as JSON.stringify writes them; text is UTF-8 on our side.
      {R"(["fscommand",["save","3^1-5;\"a\"\\b\n\t\/"]])", Kind::kFSCommand, "save",
       "3^1-5;\"a\"\\b\n\t/", ""},
      {R"(["fscommand",["save","\u0422\u0435\u0441\u0442 \ud83d\ude00"]])", Kind::kFSCommand,
       "save", "\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82 \xF0\x9F\x98\x80", ""},
      {"[\"fscommand\",[\"save\",\"\xD0\xA2\"]]", Kind::kFSCommand, "save", "\xD0\xA2", ""},
      // A lone surrogate, which a script's string may hold, is the replacement character.
      {R"(["fscommand",["x","a\ud800b\udc00"]])", Kind::kFSCommand, "x",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD",
       ""},
      {R"(["failed","unreachable executed"])", Kind::kFailed, "", "", "unreachable executed"},
      {R"(["failed",null])", Kind::kFailed, "", "", ""},
  };
  for (const Case& c : cases) {
    const auto message = ParsePageMessage(c.json);
    // Stops the test here, since the lines below dereference the result.
    ASSERT_TRUE(message) << c.json;
    EXPECT_EQ(message->kind, c.kind) << c.json;
    EXPECT_EQ(message->command, c.command) << c.json;
    EXPECT_EQ(message->args, c.args) << c.json;
    EXPECT_EQ(message->why, c.why) << c.json;
  }
}

TEST(PageMessage, AnythingElseIsNoMessage) {
  // Some rows are valid JSON and fail on shape alone: one element or three instead of two, "Ready"
  // in another letter case, an fscommand without exactly two strings. Others are broken JSON, such
  // as text after the closing bracket or a raw line break inside a string.
  for (const char* json : {
           "",
           "[]",
           "null",
           "\"ready\"",
           R"({"name":"ready"})",
           R"(["ready"])",
           R"(["ready",1,2])",
           R"(["navigate",1])",
           R"(["Ready",1])",
           R"([1,"ready"])",
           R"(["fscommand","save"])",
           R"(["fscommand",["save"]])",
           R"(["fscommand",["save",1]])",
           R"(["fscommand",["a","b","c"]])",
           R"(["ready",1] x)",
           R"(["ready",1)",
           R"(["ready,1])",
           R"(["fscommand",["a","\x"]])",
           R"(["fscommand",["a","\u12"]])",
           "[\"fscommand\",[\"a\",\"line\nbreak\"]]",
           R"(["ready",tru])",
           R"(["ready",-])",
           R"(["ready",[[[[[[[[[[1]]]]]]]]]]])",
       }) {
    EXPECT_FALSE(ParsePageMessage(json)) << json;
  }
}

}  // namespace
}  // namespace velmora::ruffle
