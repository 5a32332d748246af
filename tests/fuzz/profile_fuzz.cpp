// The INI engine on arbitrary text: reads never fail, a write reads back, and a write changes
// one line at most.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ini/profile.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The part of before that after does not share at its two ends.
std::string_view Changed(std::string_view before, std::string_view after) {
  std::size_t head = 0;
  while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
  std::size_t tail = 0;
  while (tail < before.size() - head && tail < after.size() - head &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
    ++tail;
  return before.substr(head, before.size() - head - tail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first line names a section, a key and a value, separated by tabs; the rest is the text.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t lf = input.find('\n');
  const std::string_view head = input.substr(0, lf == std::string_view::npos ? 0 : lf);
  const std::string text(lf == std::string_view::npos ? input : input.substr(lf + 1));
  std::string_view section = "results", key = "1", value = "2;5^a";
  if (const std::size_t t1 = head.find('\t'); t1 != std::string_view::npos) {
    section = head.substr(0, t1);
    const std::string_view rest = head.substr(t1 + 1);
    const std::size_t t2 = rest.find('\t');
    key = rest.substr(0, t2);
    value = t2 == std::string_view::npos ? std::string_view() : rest.substr(t2 + 1);
  }

  velmora::Profile ini(text);
  const auto names = ini.ReadSection(section);
  std::size_t total = 0;
  for (const auto& name : names) {
    Check(!name.empty() && name.find('\0') == std::string::npos);
    total += name.size() + 1;
    ini.ReadString(section, name, "d");
  }
  Check(total + 1 <= velmora::Profile::kKeyListBuffer);
  Check(ini.ReadString(section, key, "d", 7).size() <= 6);
  Check(ini.Text() == text);

  const bool named =
      !velmora::Profile::Name(section).empty() && !velmora::Profile::Name(key).empty();
  const bool written = ini.WriteString(section, key, value);
  Check(written == named);
  if (!named) {
    Check(ini.Text() == text);
    return 0;
  }
  // Raw line breaks, a NUL, or a key the line cannot hold make a text that reads otherwise.
  constexpr std::string_view kBreaks("\r\n\0", 3);
  const std::string_view k = velmora::Profile::Name(key);
  if (section.find_first_of(kBreaks) != std::string_view::npos ||
      key.find_first_of(kBreaks) != std::string_view::npos ||
      value.find_first_of(kBreaks) != std::string_view::npos ||
      k.find('=') != std::string_view::npos || k.front() == ';' || k.front() == '[')
    return 0;
  Check(ini.ReadString(section, key, "nil") == velmora::Profile::ValueAsRead(value));
  const std::string_view gone = Changed(text, ini.Text());
  // Only the edited line goes (a lone CR ends a line too, so it may not go either).
  Check(gone.find('\n') == std::string_view::npos && gone.find('\r') == std::string_view::npos);
  return 0;
}
