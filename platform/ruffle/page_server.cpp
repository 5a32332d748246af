#include "platform/ruffle/page_server.h"

#include <exception>
#include <utility>

#include "platform/trace.h"
#include "swf/swf_reader.h"

namespace velmora::ruffle {
namespace {

std::string TooLarge(const std::string& why) {
  return "too large for the player (" + why + ")";
}

}  // namespace

std::optional<RequestTarget> ParseRequestUri(std::string_view uri, std::string_view origin) {
  // The origin as the page has it, to the letter: a port, a user or another spelling of the
  // host would be another origin with the same files.
  if (uri.size() <= origin.size() || uri.substr(0, origin.size()) != origin ||
      uri[origin.size()] != '/')
    return std::nullopt;
  uri.remove_prefix(origin.size());
  uri = uri.substr(0, uri.find('#'));
  const std::size_t question = uri.find('?');
  auto path = SchemeFiles::PercentDecode(uri.substr(0, question));
  if (!path) return std::nullopt;
  RequestTarget target{std::move(*path), {}};
  if (question != std::string_view::npos) target.query = uri.substr(question + 1);
  return target;
}

MovieFilter RepliesMovieFilter(std::string varsUrl, const Trace& trace) {
  return [url = std::move(varsUrl), &trace](const swf::ReadSome& read, std::uint64_t,
                                            int latestReply, const std::string& instance) {
    swf::VarsPoll poll;
    poll.url = url;
    poll.initialSeq = latestReply;
    poll.instance = instance;
    auto served = swf::ServeWithVarsPoll(read, poll);
    // Not a movie we can read: the player gets it as it is and says what it thinks of it.
    if (!served.unreadable.empty() && trace.On())
      trace.Line("failed: the movie does not read as a Flash movie (" + served.unreadable +
                 "); the player gets it as it is");
    return served;
  };
}

void MovieJob::Run() {
  try {
    const FileHandle fd = file.fd.Get();
    served = rewrite.filter(LimitedReader(fd, file.size), file.size, rewrite.latestReply,
                            rewrite.instance);
    if (served.asGiven && !Rewind(fd)) readable = false;
  } catch (const std::exception&) {
    readable = false;
  }
}

PageServer::PageServer(const SchemeFiles& files, PageOptions page, const Trace& trace)
    : files_(files), page_(std::move(page)), trace_(trace) {}

PageReply PageServer::Refused(std::string_view what, const std::string& why) const {
  if (trace_.On()) trace_.Line("refused " + Trace::Quoted(what) + ": " + why);
  return {};
}

PageReply PageServer::Serve(const std::string& path) const {
  if (path == kPagePath) {
    const std::string nonce = NewNonce();
    PageReply reply;
    reply.kind = PageReply::Kind::kText;
    reply.body = PageHtml(page_, nonce);
    reply.mimeType = "text/html; charset=utf-8";
    reply.headers.emplace_back("Content-Security-Policy", ContentSecurityPolicy(nonce));
    return reply;
  }
  if (path == kVarsPath) {
    PageReply reply;
    reply.kind = PageReply::Kind::kVars;
    return reply;
  }
  auto file = files_.Open(path);
  if (!file) return Refused(path, "no such file, or outside its folder");
  const bool courseFile = path.starts_with("/course/");
  // The player's WebAssembly comes this way only where the page's process could not read it.
  const bool wasm = path.starts_with("/ruffle/") && path.ends_with(".wasm");
  if ((courseFile || wasm) && trace_.On()) trace_.Line("load " + Trace::Quoted(path));
  // Every course movie, whatever loads it into whichever level, so that replies reach the one
  // that plays in level 0 now.
  const bool movie = courseFile && file->file.mimeType == SchemeFiles::MimeTypeFor(".swf");
  // The player would hold it whole: a file that large is refused, and the player shows it could
  // not load it.
  if (movie && file->size > swf::kMaxMovieSize) {
    try {
      swf::CheckFileSize(file->size);
    } catch (const swf::MovieTooLarge& error) {
      PageReply refused = Refused(path, TooLarge(error.what()));
      refused.movie = true;
      return refused;
    }
  }
  PageReply reply;
  reply.movie = movie;
  reply.kind = movie ? PageReply::Kind::kMovie : PageReply::Kind::kFile;
  reply.file = std::move(file);
  return reply;
}

bool PageServer::Deliverable(const MovieJob& job) const {
  // A movie that cannot be read is not there for the player, as with any missing file.
  if (!job.readable) {
    Refused(job.path, "cannot be read");
    return false;
  }
  if (!job.served.refused.empty()) {
    Refused(job.path, TooLarge(job.served.refused));
    return false;
  }
  return true;
}

}  // namespace velmora::ruffle
