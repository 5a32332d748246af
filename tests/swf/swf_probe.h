#pragma once
// Looks into written movies: the action records of an action block, and the strings and
// fscommands a movie holds.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "swf/swf_format.h"
#include "swf/swf_reader.h"

namespace velmora::testing {

struct ActionRecord {
  std::uint8_t code = 0;
  std::size_t offset = 0;  // in the action block
  std::vector<std::uint8_t> payload;
  std::vector<std::string> strings;  // pushed strings, or GetURL's url and target
};

// Walks the records linearly; a function body follows its DefineFunction record, so it is
// walked too. Stops at ActionEndFlag.
inline std::vector<ActionRecord> WalkActions(std::span<const std::uint8_t> code) {
  std::vector<ActionRecord> out;
  swf::ByteReader r(code);
  while (r.Remaining() > 0) {
    ActionRecord a;
    a.offset = r.Position();
    a.code = r.U8();
    if (a.code == 0) break;
    if (a.code >= 0x80) {
      const auto len = r.U16();
      const auto p = r.Raw(len);
      a.payload.assign(p.begin(), p.end());
    }
    if (a.code == 0x96 && !a.payload.empty() && a.payload[0] == 0) {
      a.strings.emplace_back(reinterpret_cast<const char*>(a.payload.data() + 1));
    } else if (a.code == 0x83) {
      std::string url(reinterpret_cast<const char*>(a.payload.data()));
      std::string target(reinterpret_cast<const char*>(a.payload.data() + url.size() + 1));
      a.strings = {url, target};
    }
    out.push_back(std::move(a));
  }
  return out;
}

// The action bytes of DoAction tags and button condition actions, in movie order.
inline std::vector<std::vector<std::uint8_t>> ActionBlocks(const swf::SwfMovie& m) {
  std::vector<std::vector<std::uint8_t>> blocks;
  for (const auto& t : m.Tags()) {
    const auto body = m.Body(t);
    if (t.code == swf::tag::kDoAction) {
      blocks.emplace_back(body.begin(), body.end());
    } else if (t.code == swf::tag::kDefineButton2) {
      swf::ByteReader r(body);
      r.U16();
      r.U8();
      std::size_t at = 3 + r.U16();  // the action offset counts from its own field
      if (at == 3) continue;
      for (;;) {
        swf::ByteReader c(body.subspan(at));
        const std::uint16_t size = c.U16();
        c.U16();
        const std::size_t end = size ? at + size : body.size();
        blocks.emplace_back(body.begin() + static_cast<std::ptrdiff_t>(at + 4),
                            body.begin() + static_cast<std::ptrdiff_t>(end));
        if (!size) break;
        at = end;
      }
    }
  }
  return blocks;
}

// Every string the movie's actions push or name, in order.
inline std::vector<std::string> ActionStrings(const swf::SwfMovie& m) {
  std::vector<std::string> all;
  for (const auto& block : ActionBlocks(m))
    for (const auto& a : WalkActions(block))
      all.insert(all.end(), a.strings.begin(), a.strings.end());
  return all;
}

// The fscommand names the movie can send, in order of appearance.
inline std::vector<std::string> FsCommands(const swf::SwfMovie& m) {
  std::vector<std::string> names;
  const std::string prefix = "FSCommand:";
  for (const auto& s : ActionStrings(m))
    if (s.rfind(prefix, 0) == 0) names.push_back(s.substr(prefix.size()));
  return names;
}

inline std::vector<std::uint16_t> TagCodes(const swf::SwfMovie& m) {
  std::vector<std::uint16_t> codes;
  for (const auto& t : m.Tags()) codes.push_back(t.code);
  return codes;
}

}  // namespace velmora::testing
