/*
 * Answers the page's requests under one fixed origin and passes its messages on as movie commands.
 * Respond either returns a response, or returns nullopt and replies through the Answer it was
 * given. For "/vars", answered_ and held_ work as a pair: a request that finds the variables
 * unchanged since the last reply is held, and the first OnPlayerChanged that sees a difference
 * releases it.
 */
#include "tests/win32/test_page_host.h"

#include <fstream>
#include <iterator>

#include "platform/text.h"
#include "platform/win32/webview2_player.h"

namespace velmora::testing {

namespace {

using win32::WebResponse;

std::string Origin() {
  const std::wstring origin = win32::kWebView2Origin;
  return std::string(origin.begin(), origin.end());
}

WebResponse Text(const std::string& type, std::string body) {
  WebResponse response;
  response.headers = {{"Content-Type", type}};
  response.body = std::move(body);
  return response;
}

// The string value of a key in a flat JSON object, with \" and \\ unescaped.
std::string StringOf(const std::string& json, const std::string& key) {
  const std::string quoted = "\"" + key + "\"";
  auto at = json.find(quoted);
  if (at == std::string::npos) return {};
  // Takes the first quote after the key's colon, so the value has to be a string. A missing key
  // has already given an empty one.
  at = json.find('"', json.find(':', at + quoted.size()));
  std::string value;
  for (++at; at < json.size() && json[at] != '"'; ++at) {
    if (json[at] == '\\' && at + 1 < json.size()) ++at;
    value += json[at];
  }
  return value;
}

class TestPageHost final : public win32::WebPageHost {
 public:
  explicit TestPageHost(win32::WebPageContext& context) : context_(context) {}

  std::optional<WebResponse> Respond(const std::string& method, const std::string& uri,
                                     Answer later) override {
    const std::string path = uri.substr(Origin().size());
    if (method == "GET" && path == "/")
      return Text("text/html", "<!DOCTYPE html><title>test page</title>");
    if (method == "GET" && path == "/movie") {
      std::ifstream in(WideToUtf8(context_.Movie()), std::ios::binary);
      if (!in) return WebResponse{404, "Not Found", {}, {}};
      return Text("application/x-shockwave-flash",
                  std::string(std::istreambuf_iterator<char>(in), {}));
    }
    if (method == "GET" && path == "/answered-at-once") {
      later(Text("text/plain", "at once"));
      return std::nullopt;
    }
    if (method == "GET" && path == "/vars") {
      // After "a=1" was sent, the next request waits while FlashVars is still "a=1"; a new page
      // with no variables set waits too.
      if (context_.FlashVars() != answered_) return Vars();
      held_ = std::move(later);
      return std::nullopt;
    }
    return WebResponse{404, "Not Found", {}, {}};
  }

  void OnMessage(const std::string& json) override {
    context_.FSCommand(Utf8ToWide(StringOf(json, "command")), Utf8ToWide(StringOf(json, "args")));
  }

  void OnPlayerChanged(Set) override {
    if (held_ && context_.FlashVars() != answered_) {
      const Answer answer = std::move(held_);
      // Emptied before the call, so a request held while the answer runs is not wiped out
      // afterwards.
      held_ = nullptr;
      answer(Vars());
    }
  }

  void OnNewPage() override {
    // The old page's request is dropped unanswered. With answered_ empty, the new page's first
    // "/vars" is answered at once if there are variables.
    held_ = nullptr;
    answered_.clear();
  }

 private:
  WebResponse Vars() {
    answered_ = context_.FlashVars();
    return Text("text/plain", WideToUtf8(answered_));
  }

  win32::WebPageContext& context_;
  std::u16string answered_;
  Answer held_;
};

}  // namespace

std::unique_ptr<win32::WebPageHost> MakeTestPageHost(win32::WebPageContext& context) {
  return std::make_unique<TestPageHost>(context);
}

}  // namespace velmora::testing
