#include "platform/gtk/page_process/ruffle_wasm.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::gtk {
namespace {

// The page names a file in Ruffle's folder; nothing it names may lead anywhere else.
TEST(RuffleWasmName, OnlyAPlainWasmFileName) {
  for (const char* name : {"826bb0938097485a2c9d.wasm", "ruffle_web-wasm.extensions.wasm"})
    EXPECT_TRUE(IsRuffleWasmName(name)) << name;
  const std::string refused[] = {
      "",           ".wasm",       "..wasm",    "../826bb0938097485a2c9d.wasm",
      "a/b.wasm",   "/etc/x.wasm", "ruffle.js", "x.wasm.js",
      "x.WASM",     "a\\b.wasm",   "a b.wasm",  std::string("a\0.wasm", 7),
      "%2e%2e.wasm"};
  for (const std::string& name : refused) EXPECT_FALSE(IsRuffleWasmName(name)) << name;
}

}  // namespace
}  // namespace velmora::gtk
