/*
 * Checks a filter that keeps library noise off the terminal, first its verdict on single lines,
 * then at work on a real standard error pointed at a temporary file that is read back once the
 * filter is gone.
 */
#include "platform/gtk/terminal_filter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace velmora::gtk {
namespace {

TEST(TerminalFilter, TellsNoiseFromWhatAUserMustSee) {
  const char* noise[] = {
      "ALSA lib confmisc.c:855:(parse_card) cannot find card '0'",
      "ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM default",
      "AL lib: (EE) ALCplaybackAlsa_open: Could not open playback device 'default': No such file",
      "** (WebKitWebProcess:25970): WARNING **: 22:10:50.445: Unable to get session D-Bus "
      "address: Failed to execute child process \xE2\x80\x9C"
      "dbus-launch\xE2\x80\x9D",
      "(velmora:1): dbind-WARNING **: 12:00:00.000: Couldn't connect to accessibility bus",
  };
  for (const char* line : noise) EXPECT_TRUE(IsTerminalNoise(line)) << line;
  // Near misses: "ALSA lib" in the middle of a line is no noise, and neither is velmora's own
  // warning or an empty line by itself.
  const char* kept[] = {
      "start: there is no start.swf in the course folder /tmp/c",
      "** (velmora:1): WARNING **: 12:00:00.000: Cannot open the display",
      "(velmora:1): Gtk-CRITICAL **: gtk_widget_show: assertion 'GTK_IS_WIDGET' failed",
      "the ALSA lib sound folder",
      "",
  };
  for (const char* line : kept) EXPECT_FALSE(IsTerminalNoise(line)) << line;
}

// Through the real standard error: what the process and its children write reaches the terminal
// in order, all of it, without the noise and the blank line GLib sets before it.
TEST(TerminalFilter, PassesAllButTheNoiseThroughStandardError) {
  char name[] = "/tmp/velmora-stderr-XXXXXX";
  const int file = ::mkstemp(name);
  ASSERT_GE(file, 0);
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(file, STDERR_FILENO);
  {
    // The block ends the filter while standard error still leads to the file, so whatever it holds
    // back has to be out by then.
    TerminalFilter filter;
    std::fputs("one\nALSA lib pcm.c: Unknown PCM default\n", stderr);
    ASSERT_EQ(std::system("printf '\\n** (WebKitWebProcess:1): WARNING **: no D-Bus\\ntwo\\n' >&2 "
                          "&& printf '\\nthree' >&2"),
              0);
  }
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(file);
  std::ifstream in(name);
  const std::string written(std::istreambuf_iterator<char>(in), {});
  ::unlink(name);
  // The blank line before the WebKit warning goes with it, the one before "three" stays, and
  // "three" arrives though no line break ends it.
  EXPECT_EQ(written, "one\ntwo\n\nthree");
}

}  // namespace
}  // namespace velmora::gtk
