#pragma once
// What a request of the player page's origin gets, whatever the engine asks with: the page with
// its policy, the replies channel, a course or Ruffle file, a course movie to rewrite, or a
// refusal. The front end parses the request's URI (its host must be the page's own), passes the
// percent-decoded path here, and sends what this decides.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ruffle/page_text.h"
#include "platform/ruffle/player_page.h"
#include "platform/ruffle/scheme_files.h"

namespace velmora {
class Trace;
}

namespace velmora::ruffle {

// What a request URI asks of the page's origin: its path, percent-decoded, and its query as sent.
struct RequestTarget {
  std::string path;
  std::string query;
};
// Nothing for a URI of any other origin (another scheme, host, port or user) or a path that does
// not decode; for an engine that hands over the whole URI (WebView2's WebResourceRequested).
std::optional<RequestTarget> ParseRequestUri(std::string_view uri, std::string_view origin);

struct PageReply {
  enum class Kind {
    kText,     // body as mimeType, made for this request alone, with the headers
    kVars,     // a request for replies: to the PlayerPage of the view that asked
    kFile,     // file as it is
    kMovie,    // a course movie, file: rewritten for its view's page when it has a filter
    kRefused,  // not found, as any missing file
  };
  Kind kind = Kind::kRefused;
  // A course movie was asked for, refused or not: the page's load goes on
  // (PlayerPage::MovieProgress).
  bool movie = false;
  std::string body;
  std::string mimeType;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<OpenedSchemeFile> file;
};

// Gives each movie the replies block (swf/vars_injector.h) that asks at varsUrl; a movie it cannot
// read goes as it is, and trace says so.
MovieFilter RepliesMovieFilter(std::string varsUrl, const Trace& trace);

// A course movie rewritten for its page: made on the main thread, run on a worker, delivered back
// on the main thread.
struct MovieJob {
  OpenedSchemeFile file;
  PlayerPage::MovieRewrite rewrite;
  std::string path;
  swf::ServedMovie served;  // what goes: asGiven, the file itself from its start
  bool readable = true;     // false when the file could not be read (or read again)

  // Off the main loop: keeps to the job.
  void Run();
};

class PageServer {
 public:
  // trace gets each course file served and each request refused.
  PageServer(const SchemeFiles& files, PageOptions page, const Trace& trace);

  const PageOptions& Page() const { return page_; }

  // What the request for path (percent-decoded) gets.
  PageReply Serve(const std::string& path) const;
  // A request refused for why, noted in the trace.
  PageReply Refused(std::string_view what, const std::string& why) const;

  // Whether a rewritten movie goes to the page; the trace says why not.
  bool Deliverable(const MovieJob& job) const;

 private:
  const SchemeFiles& files_;
  PageOptions page_;
  const Trace& trace_;
};

}  // namespace velmora::ruffle
