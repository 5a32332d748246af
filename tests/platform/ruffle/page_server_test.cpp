// What each request of the page's origin gets, on a real folder tree, and what the trace says of
// what is refused.
#include "platform/ruffle/page_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/trace.h"
#include "swf/swf_reader.h"
#include "tests/support/temp_dir.h"

namespace velmora::ruffle {
namespace {

namespace fs = std::filesystem;
using Kind = PageReply::Kind;

class PageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.Path() / "course" / "data");
    fs::create_directories(dir.Path() / "ruffle");
    testing::TempDir::Write(dir.Path() / "course" / "Start.swf", "FWS");
    testing::TempDir::Write(dir.Path() / "course" / "data" / "notes.txt", "text");
    testing::TempDir::Write(dir.Path() / "ruffle" / "core.wasm", "wasm");
    // Lies beside the course folder, not in it, so "/course/../secret.swf" names a file that
    // exists: its refusal comes from leaving the folder, not from a missing file.
    testing::TempDir::Write(dir.Path() / "secret.swf", "FWS");
    // The folders have to exist by now, because SchemeFiles throws when one is missing. That is
    // why files and server are optionals filled here instead of members built with the fixture.
    files.emplace((dir.Path() / "course").string(), (dir.Path() / "ruffle").string());
    server.emplace(
        *files, PageOptions{"velmora://app", PageShim::kWebView2, "canvas", false, false}, trace);
  }
  // Reads the trace back from its first byte through the same stream that it is written to. The
  // flush and rewind are needed between writing and reading. A check that some text is absent
  // therefore covers the whole test so far.
  std::string Traced() {
    std::fflush(out);
    std::rewind(out);
    std::string text;
    // fgetc's result stays an int until it is compared, so that a 0xFF byte is not taken for EOF.
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    return text;
  }
  void TearDown() override { std::fclose(out); }

  testing::TempDir dir;
  // Must stay declared before trace, whose initializer uses it: members are built in the order of
  // declaration.
  std::FILE* out = std::tmpfile();
  Trace trace{out};
  std::optional<SchemeFiles> files;
  std::optional<PageServer> server;
};

TEST_F(PageServerTest, EachPathGetsItsKind) {
  const PageReply page = server->Serve("/player.html");
  ASSERT_EQ(page.kind, Kind::kText);
  EXPECT_EQ(page.mimeType, "text/html; charset=utf-8");
  // An assertion, because the next lines index headers[0].
  ASSERT_EQ(page.headers.size(), 1u);
  EXPECT_EQ(page.headers[0].first, "Content-Security-Policy");
  // The policy's nonce is the one the page's scripts carry, and a new one each time.
  const std::string policy = page.headers[0].second;
  // 7 is the length of "'nonce-", so this is where the nonce itself begins. In "'nonce-abc'" the
  // match is at 0, the nonce starts at 7 and the closing quote is at 10, which leaves three
  // characters.
  const std::size_t at = policy.find("'nonce-") + 7;
  const std::string nonce = policy.substr(at, policy.find('\'', at) - at);
  EXPECT_NE(page.body.find("<script nonce=\"" + nonce + "\""), std::string::npos);
  EXPECT_NE(page.body.find("window.chrome.webview"), std::string::npos);
  EXPECT_NE(server->Serve("/player.html").headers[0].second, policy);

  EXPECT_EQ(server->Serve("/vars").kind, Kind::kVars);
  // Course paths as Windows reads them: another letter case, "\" and "." steps.
  for (const char* movie :
       {"/course/Start.swf", "/course/start.SWF", "/course/data\\..\\start.swf"}) {
    const PageReply reply = server->Serve(movie);
    // Ends the test on a refusal, before the next line dereferences the file.
    ASSERT_EQ(reply.kind, Kind::kMovie) << movie;
    EXPECT_EQ(reply.file->size, 3u);
  }
  EXPECT_EQ(server->Serve("/course/data/NOTES.txt").kind, Kind::kFile);
  EXPECT_EQ(server->Serve("/ruffle/core.wasm").kind, Kind::kFile);
  // Course files and the WebAssembly are traced as loaded; the page and the channel are not.
  const std::string traced = Traced();
  // The trace quotes the path as it was asked for, "NOTES.txt", though the file on disk is
  // "notes.txt".
  EXPECT_NE(traced.find("load \"/course/data/NOTES.txt\"\n"), std::string::npos) << traced;
  EXPECT_NE(traced.find("load \"/ruffle/core.wasm\"\n"), std::string::npos) << traced;
  EXPECT_EQ(traced.find("player.html"), std::string::npos) << traced;
  EXPECT_EQ(traced.find("refused"), std::string::npos) << traced;
}

TEST_F(PageServerTest, AMovieTooLargeForThePlayerIsRefusedAsAMovie) {
  // Sparse: the size is what counts, not what is written.
  const fs::path big = dir.Path() / "course" / "big.swf";
  testing::TempDir::Write(big, "FWS");
  // One byte over the limit, so a check that is off by one shows here.
  fs::resize_file(big, swf::kMaxMovieSize + 1);
  const PageReply reply = server->Serve("/course/big.swf");
  EXPECT_EQ(reply.kind, Kind::kRefused);
  EXPECT_TRUE(reply.movie);  // its load goes on, to the player's error screen
  // The movie flag follows what was asked for, not whether it was served: false for a text file
  // that is served, true for the oversized movie that is refused.
  EXPECT_FALSE(server->Serve("/course/data/notes.txt").movie);
  EXPECT_TRUE(server->Serve("/course/Start.swf").movie);
  // Matched only up to the bracket, which leaves the wording of the detail free.
  EXPECT_NE(Traced().find("refused \"/course/big.swf\": too large for the player ("),
            std::string::npos);
}

TEST_F(PageServerTest, WhatIsRefusedIsTraced) {
  // "/ruffle/../course/Start.swf" names a movie that "/course/" would serve; it is refused because
  // it is reached through the other folder.
  for (const char* path : {"/course/../secret.swf", "/course/missing.swf",
                           "/ruffle/../course/Start.swf", "/other.html", "/", "/course/"})
    EXPECT_EQ(server->Serve(path).kind, Kind::kRefused) << path;
  const std::string traced = Traced();
  EXPECT_NE(traced.find("refused \"/course/../secret.swf\": no such file, or outside its folder"),
            std::string::npos)
      << traced;
  // A refused request must not leave a load line as well.
  EXPECT_EQ(traced.find("load "), std::string::npos) << traced;
}

TEST_F(PageServerTest, AMovieRewriteThatFailsOrRefusesSendsNothing) {
  PageReply reply = server->Serve("/course/Start.swf");
  // The exception must not escape Run, or the test would end before it asks Deliverable.
  const auto throws = [](const swf::ReadSome&, std::uint64_t, int,
                         const std::string&) -> swf::ServedMovie { throw swf::SwfError("bad"); };
  // The file is moved into the job, so each of the three jobs needs a fresh reply from Serve.
  MovieJob failing{std::move(*reply.file), {throws, 0, "id"}, "/course/Start.swf", {}};
  failing.Run();
  EXPECT_FALSE(server->Deliverable(failing));

  reply = server->Serve("/course/Start.swf");
  const auto refuses = [](const swf::ReadSome&, std::uint64_t, int, const std::string&) {
    swf::ServedMovie served;
    // This text comes back in the trace, in brackets after "too large for the player".
    served.refused = "the movie unpacks to more than 64 MiB";
    return served;
  };
  MovieJob refused{std::move(*reply.file), {refuses, 0, "id"}, "/course/Start.swf", {}};
  refused.Run();
  EXPECT_FALSE(server->Deliverable(refused));

  // Read by the filter, then sent as it is: from its first byte again.
  reply = server->Serve("/course/Start.swf");
  // Takes all three bytes of the file, so a job that left the read position there would have
  // nothing to send.
  const auto reads = [](const swf::ReadSome& read, std::uint64_t, int, const std::string&) {
    std::uint8_t bytes[3];
    read(bytes, sizeof bytes);
    swf::ServedMovie served;
    served.asGiven = true;
    return served;
  };
  MovieJob given{std::move(*reply.file), {reads, 0, "id"}, "/course/Start.swf", {}};
  given.Run();
  EXPECT_TRUE(server->Deliverable(given));
  // Asks for 10 bytes of a 3-byte file, so equality also shows that nothing follows them.
  EXPECT_EQ(ReadUpTo(given.file.fd.Get(), 10), (std::vector<std::uint8_t>{'F', 'W', 'S'}));

  const std::string traced = Traced();
  EXPECT_NE(traced.find("refused \"/course/Start.swf\": cannot be read"), std::string::npos);
  EXPECT_NE(traced.find("refused \"/course/Start.swf\": too large for the player (the movie "
                        "unpacks to more than 64 MiB)"),
            std::string::npos)
      << traced;
}

// A whole URI, as WebView2 hands it over: only the page's own origin, to the letter.
TEST(RequestUri, ThePathDecodedAndTheQueryAsSent) {
  struct Case {
    const char* uri;
    const char* path;  // nullptr: refused
    const char* query;
  };
  // Only the path is decoded: "%D0%A3" becomes two bytes, while "a%62" in the query stays as sent.
  // A fragment is dropped, and a bare "?" gives an empty query. "velmora.invalid.example" begins
  // with the whole origin, so a plain prefix comparison would let it in; the path's "/" must
  // follow directly. Bad or cut-off escapes and a decoded zero byte are refused.
  const Case cases[] = {
      {"https://velmora.invalid/player.html", "/player.html", ""},
      {"https://velmora.invalid/vars?after=0&first=1&id=a%62", "/vars", "after=0&first=1&id=a%62"},
      {"https://velmora.invalid/course/%D0%A3%D1%80%D0%BE%D0%BA%201.swf#x",
       "/course/\xD0\xA3\xD1\x80\xD0\xBE\xD0\xBA 1.swf", ""},
      {"https://velmora.invalid/course/a%5C..%5Cb.swf?", "/course/a\\..\\b.swf", ""},
      {"https://velmora.invalid/", "/", ""},
      {"https://velmora.invalid", nullptr, ""},
      {"https://velmora.invalid.example/player.html", nullptr, ""},
      {"https://velmora.invalid:443/player.html", nullptr, ""},
      {"https://user@velmora.invalid/player.html", nullptr, ""},
      {"http://velmora.invalid/player.html", nullptr, ""},
      {"https://other.invalid/course/start.swf", nullptr, ""},
      {"https://velmora.invalid/course/%zz.swf", nullptr, ""},
      {"https://velmora.invalid/course/a%00.swf", nullptr, ""},
      {"https://velmora.invalid/course/a%4", nullptr, ""},
  };
  for (const Case& c : cases) {
    const auto target = ParseRequestUri(c.uri, "https://velmora.invalid");
    ASSERT_EQ(target.has_value(), c.path != nullptr) << c.uri;
    // A refusal that was expected has no path or query to compare.
    if (!target) continue;
    EXPECT_EQ(target->path, c.path) << c.uri;
    EXPECT_EQ(target->query, c.query) << c.uri;
  }
}

}  // namespace
}  // namespace velmora::ruffle
