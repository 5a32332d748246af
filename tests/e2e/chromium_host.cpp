// The Windows front end's side of the player page for Chromium, built from the shared Ruffle
// host: a plain HTTP server on 127.0.0.1 serves what the WebView2 player serves, and the page
// runs with the WebView2 shim. What WebView2 itself would add is stood in for by one script of
// the page's: window.chrome.webview.postMessage posts to /webview2/message in order, and each
// script the host runs (ExecuteScript) comes as a file of its own from /webview2/script/<n>,
// which the page asks for at /webview2/next.
//
// usage: chromium_host COURSE RUFFLE START_MOVIE
// Prints "url <the page's URL>", then "fscommand [command, args]" (JSON) for each fscommand;
// reads "flashvars <text>" lines, each set as the player's FlashVars (a reply), until its input
// ends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ruffle/page_server.h"
#include "platform/ruffle/player_page.h"
#include "platform/ruffle/scheme_files.h"
#include "platform/text.h"
#include "platform/trace.h"

namespace {

using namespace velmora;
using namespace velmora::ruffle;

// A single poll loop in Serve carries everything: it gathers each connection's bytes in its
// Connection, cuts whole requests out with TakeRequest and gives them to Host::Handle. Handle
// returns the response, or leaves the connection held when the script or reply it asks for does
// not exist yet. Evaluate and Answer later find such a connection by its id and fill its output,
// which the loop sends. Standard input is read in the same loop, and its end stops the program.
constexpr const char* kStandIn = R"(
(() => {
  let posted = Promise.resolve();
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage(value) {
      const body = JSON.stringify(value);
      posted = posted.then(() => fetch("/webview2/message", {method: "POST", body}), () => {});
    }
  };
  const next = () => fetch("/webview2/next").then((r) => r.text()).then((id) => {
    const script = document.createElement("script");
    script.async = false;
    script.src = "/webview2/script/" + id;
    script.onload = () => script.remove();
    document.head.appendChild(script);
    next();
  }, () => setTimeout(next, 100));
  next();
})();
)";

struct Connection {
  int fd = -1;
  std::string in;
  std::string out;
  bool held = false;  // a request waits for its answer; the next is read after it
};

// A status other than 200 is worded Not Found, so callers pass 200 or 404. The length is needed
// because the connection stays open after the body.
std::string Response(int status, const std::string& mimeType, const std::string& body,
                     const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
                     "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  if (!mimeType.empty())
    text += "Content-Type: " + mimeType + "\r\nX-Content-Type-Options: nosniff\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  return text + "\r\n" + body;
}

std::string Text(const std::string& mimeType, const std::string& body,
                 std::vector<std::pair<std::string, std::string>> headers = {}) {
  // Without no-store the browser could answer a repeated /webview2/next from its cache and run an
  // old script again.
  headers.insert(headers.begin(), {"Cache-Control", "no-store"});
  return Response(200, mimeType, body, headers);
}

// Scripts stay in scripts_ as long as the host lives, since the page fetches each by its index
// after it is told the number. sent_ is the next index to announce.
class Host final : public PageHost {
 public:
  Host(const std::string& course, const std::string& ruffle, const std::string& start, int port)
      : origin_("http://127.0.0.1:" + std::to_string(port)),
        files_(course, ruffle),
        server_(files_, PageOptions{origin_, PageShim::kWebView2, "canvas", true, true}, trace_),
        page_(*this, origin_, trace_) {
    page_.SetMovieFilter(RepliesMovieFilter(origin_ + kVarsPath, trace_));
    page_.OnFSCommand([](const std::string& command, const std::string& args) {
      std::cout << "fscommand [" << JsonString(command) << "," << JsonString(args) << "]"
                << std::endl;
    });
    page_.LoadMovie(files_.CourseUrlPath(start));
  }

  void Evaluate(const std::string& script) override {
    scripts_.push_back(script);
    SendScripts();
  }
  void LoadPage(const std::string& url) override { std::cout << "url " << url << std::endl; }
  void EndProcess() override {}
  void StartTimer() override {}
  void StopTimer() override {}
  // The token is a connection id in pointer form. An answer that comes while AskReplies still runs
  // for that very request is kept in reply_ for Handle to return; a later one goes to the held
  // connection, or is dropped if that has closed.
  void Answer(ReplyQueue::Token request, const std::string& body) override {
    const auto id = reinterpret_cast<std::uintptr_t>(request);
    if (current_ == id) {
      reply_ = Text("text/plain; charset=utf-8", body);
      return;
    }
    if (auto* c = Held(id)) Send(*c, Text("text/plain; charset=utf-8", body));
  }

  void SetFlashVars(const std::string& text) { page_.SetFlashVars(text); }

  // The response to one request of connection id, or nothing while it is held.
  std::optional<std::string> Handle(std::uintptr_t id, const std::string& method,
                                    const std::string& target, const std::string& body) {
    const auto request = ParseRequestUri(origin_ + target, origin_);
    if (!request) return Response(404, "", "");
    if (request->path == "/webview2/message" && method == "POST") {
      if (const auto message = ParsePageMessage(body)) page_.Received(*message);
      return Text("text/plain", "");
    }
    if (request->path == "/webview2/next") {
      // With three scripts and sent_ at 2 this answers "2" and sent_ becomes 3; the next request
      // is then held until Evaluate adds a script.
      if (sent_ < scripts_.size()) return Text("text/plain", std::to_string(sent_++));
      waiting_ = id;
      return std::nullopt;
    }
    if (request->path.starts_with("/webview2/script/")) {
      const std::size_t n = std::stoul(request->path.substr(17));
      return Text("text/javascript; charset=utf-8", n < scripts_.size() ? scripts_[n] : "");
    }
    PageReply reply = server_.Serve(request->path);
    if (reply.movie) page_.MovieProgress();
    switch (reply.kind) {
      case PageReply::Kind::kText:
        return Text(reply.mimeType, WithStandIn(reply), reply.headers);
      case PageReply::Kind::kVars: {
        // Lets Answer recognise a reply given inside AskReplies. Clearing reply_ first keeps an
        // earlier answer from going out again; answers to other connections do not match current_
        // and are queued on those directly.
        current_ = id;
        reply_.reset();
        const auto asked =
            page_.AskReplies(reinterpret_cast<ReplyQueue::Token>(id), request->query);
        current_ = 0;
        if (asked == PlayerPage::Asked::kRefused) return Response(404, "", "");
        if (asked == PlayerPage::Asked::kHeld) return std::nullopt;
        return reply_;
      }
      case PageReply::Kind::kRefused:
        return Response(404, "", "");
      case PageReply::Kind::kMovie:
        if (auto rewrite = page_.NextMovie()) {
          MovieJob job{std::move(*reply.file), std::move(*rewrite), request->path, {}};
          job.Run();
          if (!server_.Deliverable(job)) return Response(404, "", "");
          if (!job.served.asGiven) {
            std::string bytes(job.served.head.begin(), job.served.head.end());
            bytes.append(job.served.data.begin() + static_cast<std::ptrdiff_t>(job.served.from),
                         job.served.data.end());
            return Response(200, job.file.file.mimeType, bytes);
          }
          // The job took the file over, so it must come back before it is read below.
          reply.file = std::move(job.file);
        }
        break;
      case PageReply::Kind::kFile:
        break;
    }
    const auto bytes = ReadUpTo(reply.file->fd.Get(), reply.file->size);
    return Response(200, reply.file->file.mimeType, std::string(bytes.begin(), bytes.end()));
  }

  std::map<std::uintptr_t, Connection>& Connections() { return connections_; }

  // Only queues the response: a non-empty out makes the next poll watch for POLLOUT, and that
  // round also takes up requests still waiting in c.in.
  static void Send(Connection& c, const std::string& response) {
    c.out += response;
    c.held = false;
  }

 private:
  Connection* Held(std::uintptr_t id) {
    const auto found = connections_.find(id);
    return found != connections_.end() && found->second.held ? &found->second : nullptr;
  }

  void SendScripts() {
    if (sent_ >= scripts_.size()) return;
    // One waiting request takes one script; further ones wait until the page asks again. If the
    // connection has closed, sent_ stays, so the script goes to the next request.
    if (auto* c = Held(waiting_)) Send(*c, Text("text/plain", std::to_string(sent_++)));
    waiting_ = 0;
  }

  // The page with the stand-in for WebView2's part before its own first script.
  static std::string WithStandIn(const PageReply& reply) {
    const std::string& policy = reply.headers.at(0).second;
    const std::size_t at = policy.find("'nonce-") + 7;
    const std::string nonce = policy.substr(at, policy.find('\'', at) - at);
    std::string html = reply.body;
    html.insert(html.find("<script"),
                "<script nonce=\"" + nonce + "\">" + kStandIn + "</script>\n");
    return html;
  }

  // Members are built in this order: origin_, trace_ and files_ must stay ahead of server_ and
  // page_, whose constructors are given them.
  std::string origin_;
  Trace trace_{stderr};
  SchemeFiles files_;
  PageServer server_;
  PlayerPage page_;
  std::vector<std::string> scripts_;
  std::size_t sent_ = 0;
  std::uintptr_t waiting_ = 0;  // the connection whose /webview2/next waits
  std::uintptr_t current_ = 0;  // the connection whose /vars request is being asked
  std::optional<std::string> reply_;
  std::map<std::uintptr_t, Connection> connections_;
};

// One request from the front of c.in, when it is whole: method, target, body.
bool TakeRequest(Connection& c, std::string& method, std::string& target, std::string& body) {
  const std::size_t end = c.in.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  const std::string head = c.in.substr(0, end);
  std::size_t length = 0;
  for (std::size_t line = head.find("\r\n"); line != std::string::npos;
       line = head.find("\r\n", line + 2)) {
    // Starting from the line break before each header passes over the request line. For the last
    // header find gives npos, and substr then stops at the end of head.
    std::string header = head.substr(line + 2, head.find("\r\n", line + 2) - line - 2);
    for (std::size_t i = 0; i < header.size() && header[i] != ':'; ++i)
      header[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(header[i])));
    if (header.starts_with("content-length:")) length = std::stoul(header.substr(15));
  }
  // The 4 is the length of the blank line's separator: with end at 100 and a body of 20, 124 bytes
  // must be there. Until then c.in is left untouched for the next read to add to.
  if (c.in.size() < end + 4 + length) return false;
  const std::size_t space = head.find(' ');
  method = head.substr(0, space);
  // In "GET /a HTTP/1.1" the spaces are at 3 and 6, which leaves 6 - 3 - 1 = 2 characters, "/a".
  target = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
  body = c.in.substr(end + 4, length);
  c.in.erase(0, end + 4 + length);
  return true;
}

int Serve(const std::string& course, const std::string& ruffle, const std::string& start) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port is still 0 here, so bind picks a free one and getsockname reads it back for the
  // host's origin. Listening comes before the host exists, so a browser that is given the URL can
  // connect at once.
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::cerr << "chromium_host: " << std::strerror(errno) << "\n";
    return 1;
  }
  Host host(course, ruffle, start, ntohs(address.sin_port));
  // Ids count up and are not reused, as descriptors are, so a late answer cannot reach a newer
  // connection. They start at 1 because 0 means none in waiting_ and current_.
  std::uintptr_t nextId = 1;
  std::string input;
  bool inputOpen = true;
  while (inputOpen) {
    // The listener and standard input come first, so connection ids[i] is at fds[i + 2]. One
    // accepted during this round is not in ids and waits for the next.
    std::vector<pollfd> fds{{listener, POLLIN, 0}, {0, POLLIN, 0}};
    std::vector<std::uintptr_t> ids;
    for (auto& [id, c] : host.Connections()) {
      // POLLOUT is asked for only with output pending; an idle socket is nearly always writable
      // and would keep poll from waiting.
      fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
      ids.push_back(id);
    }
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return 1;
    if (fds[0].revents & POLLIN) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) host.Connections()[nextId++].fd = fd;
    }
    // A closed pipe may report POLLHUP alone; the read then returns 0 and ends the loop.
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char buffer[4096];
      const ssize_t n = ::read(0, buffer, sizeof buffer);
      if (n <= 0) inputOpen = false;
      input.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
      // A read may end in the middle of a line, so the rest stays in input until its line break
      // comes.
      for (std::size_t line; (line = input.find('\n')) != std::string::npos;) {
        const std::string text = input.substr(0, line);
        input.erase(0, line + 1);
        if (text.starts_with("flashvars ")) host.SetFlashVars(text.substr(10));
      }
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
      auto found = host.Connections().find(ids[i]);
      if (found == host.Connections().end()) continue;
      Connection& c = found->second;
      bool closed = false;
      if (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[65536];
        const ssize_t n = ::read(c.fd, buffer, sizeof buffer);
        if (n <= 0)
          closed = true;
        else
          c.in.append(buffer, static_cast<std::size_t>(n));
      }
      std::string method, target, body;
      while (!closed && !c.held && TakeRequest(c, method, target, body)) {
        // Set before Handle, so that a request without a response yet stays held and stops this
        // loop. Responses on one connection must go out in the order of its requests.
        c.held = true;
        if (auto response = host.Handle(ids[i], method, target, body)) Host::Send(c, *response);
      }
      if (!closed && (fds[i + 2].revents & POLLOUT) && !c.out.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the program.
        const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n < 0)
          closed = true;
        else
          c.out.erase(0, static_cast<std::size_t>(n));
      }
      if (closed) {
        ::close(c.fd);
        // With the id gone, Held finds nothing for it and later answers are dropped.
        host.Connections().erase(found);
      }
    }
  }
  return 0;
}

}  // namespace

// Exits with 2 for wrong usage and 1 for a failure or an exception, which ends the whole run; the
// end of standard input gives 0.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: chromium_host COURSE RUFFLE START_MOVIE\n";
    return 2;
  }
  try {
    return Serve(argv[1], argv[2], argv[3]);
  } catch (const std::exception& error) {
    std::cerr << "chromium_host: " << error.what() << "\n";
    return 1;
  }
}
