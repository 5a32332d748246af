/*
 * Turns a name the page asks for into an open descriptor, which the caller must close.
 */
#include "platform/gtk/page_process/ruffle_wasm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::gtk {

int OpenRuffleWasm(const std::string& folder, std::string_view name) {
  if (!IsRuffleWasmName(name)) return -1;
  const std::string path = folder + "/" + std::string(name);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // Checked on the descriptor, not the path, so the file examined is the one handed back.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace velmora::gtk
