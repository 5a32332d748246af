#include "platform/swf/VarsInjector.h"

#include <algorithm>
#include <optional>

#include "platform/swf/SwfReader.h"

namespace velmora::swf {
namespace {

// Tags that may stand before a movie's first content; the block goes after them.
bool IsPreamble(std::uint16_t code) {
  switch (code) {
    case tag::kFileAttributes:
    case tag::kMetadata:
    case tag::kSetBackgroundColor:
    case tag::kScriptLimits:
    case tag::kProductInfo:
    case tag::kEnableDebugger:
    case tag::kEnableDebugger2:
    case 63:  // DebugID
      return true;
    default:
      return false;
  }
}

// Pushes _global.<name> or _level0.<name>.
void PushMember(Actions& a, std::string_view object, std::string_view name) {
  a.GetVar(object).PushString(name).Do(Op::kGetMember);
}

// Begins `object.<name> = ...`: the value goes on the stack next, then SetMember.
void BeginSet(Actions& a, std::string_view object, std::string_view name) {
  a.GetVar(object).PushString(name);
}

Actions TickFunction(const VarsPoll& poll) {
  Actions a;
  // Take the sequence number the latest answer brought.
  const auto noSeq = a.NewLabel();
  PushMember(a, "_level0", "__velmora_seq");
  a.PushUndefined().Do(Op::kEquals2).If(noSeq);
  BeginSet(a, "_global", "__velmora_seen");
  PushMember(a, "_level0", "__velmora_seq");
  a.Do(Op::kSetMember);
  a.Bind(noSeq);

  // One request at a time, unless its answer is overdue.
  const auto ask = a.NewLabel();
  const auto done = a.NewLabel();
  PushMember(a, "_level0", "__velmora_ack");
  PushMember(a, "_global", "__velmora_n");
  a.Do(Op::kEquals2).If(ask);
  BeginSet(a, "_global", "__velmora_wait");
  PushMember(a, "_global", "__velmora_wait");
  a.Do(Op::kIncrement).Do(Op::kSetMember);
  PushMember(a, "_global", "__velmora_wait");
  a.PushInt(poll.patience).Do(Op::kLess2).If(done);
  a.Bind(ask);

  BeginSet(a, "_global", "__velmora_wait");
  a.PushInt(0).Do(Op::kSetMember);
  BeginSet(a, "_global", "__velmora_n");
  PushMember(a, "_global", "__velmora_n");
  a.Do(Op::kIncrement).Do(Op::kSetMember);

  // loadVariablesNum(url + "?seq=" + seen + "&n=" + n, 0)
  a.PushString(poll.url + "?seq=");
  PushMember(a, "_global", "__velmora_seen");
  a.Do(Op::kStringAdd).PushString("&n=").Do(Op::kStringAdd);
  PushMember(a, "_global", "__velmora_n");
  a.Do(Op::kStringAdd);
  a.PushString("_level0").GetUrl2(kGetUrl2LoadVariables);
  a.Bind(done);
  return a;
}

// The kind as far as the header tells it; nullopt when the tags must be read.
std::optional<MovieKind> KindFromHeader(std::span<const std::uint8_t> movie) {
  if (movie.size() < 8) throw SwfError("Not a Flash movie: the file is too short");
  if (movie[1] != 'W' || movie[2] != 'S' || (movie[0] != 'F' && movie[0] != 'C' && movie[0] != 'Z'))
    throw SwfError("Not a Flash movie: unknown signature");
  if (movie[0] == 'Z') return MovieKind::kLzma;
  if (movie[3] < 6) return MovieKind::kTooOld;
  return std::nullopt;
}

}  // namespace

MovieKind Classify(std::span<const std::uint8_t> movie) {
  if (const auto kind = KindFromHeader(movie)) return *kind;
  return SwfMovie::Parse(movie).IsAvm2() ? MovieKind::kAvm2 : MovieKind::kAvm1;
}

Actions VarsPollScript(const VarsPoll& poll) {
  if (poll.url.empty()) throw SwfError("The variables URL is empty");
  if (poll.periodMs < 1) throw SwfError("The poll period must be at least 1 ms");
  if (poll.patience < 1) throw SwfError("The poll patience must be at least 1");

  Actions a;
  const auto installed = a.NewLabel();
  PushMember(a, "_global", "__velmora_poll");
  a.PushUndefined().Do(Op::kEquals2).Do(Op::kNot).If(installed);

  BeginSet(a, "_global", "__velmora_seen");
  a.PushInt(poll.initialSeq).Do(Op::kSetMember);
  BeginSet(a, "_global", "__velmora_n");
  a.PushInt(0).Do(Op::kSetMember);
  // Patience used up: the first tick asks at once.
  BeginSet(a, "_global", "__velmora_wait");
  a.PushInt(poll.patience).Do(Op::kSetMember);
  BeginSet(a, "_global", "__velmora_tick");
  a.DefineFunction("", {}, TickFunction(poll)).Do(Op::kSetMember);

  BeginSet(a, "_global", "__velmora_poll");
  a.PushInt(poll.periodMs);
  PushMember(a, "_global", "__velmora_tick");
  a.CallFunction("setInterval", 2).Do(Op::kSetMember);

  a.PushInt(0).GetVar("_global").PushString("__velmora_tick").Do(Op::kCallMethod).Do(Op::kPop);
  a.Bind(installed);
  return a;
}

std::vector<std::uint8_t> InjectVarsPoll(std::span<const std::uint8_t> movie, const VarsPoll& poll,
                                         InjectedForm form) {
  if (KindFromHeader(movie)) return {movie.begin(), movie.end()};
  const SwfMovie m = SwfMovie::Parse(movie);
  if (m.IsAvm2()) return {movie.begin(), movie.end()};

  const auto& tags = m.Tags();
  const auto first =
      std::find_if(tags.begin(), tags.end(), [](const SwfTag& t) { return !IsPreamble(t.code); });
  const std::size_t at = first == tags.end() ? m.Data().size() : first->offset;

  std::vector<std::uint8_t> doAction;
  {
    ByteWriter w;
    const auto code = VarsPollScript(poll).Bytes();
    w.U16(static_cast<std::uint16_t>(tag::kDoAction << 6 | 0x3F));  // long form, any size
    w.U32(static_cast<std::uint32_t>(code.size()));
    w.Raw(code);
    doAction = w.Take();
  }

  const auto& data = m.Data();
  std::vector<std::uint8_t> rest;  // everything after the 8-byte header
  rest.reserve(data.size() + doAction.size());
  rest.insert(rest.end(), data.begin() + 8, data.begin() + static_cast<std::ptrdiff_t>(at));
  rest.insert(rest.end(), doAction.begin(), doAction.end());
  rest.insert(rest.end(), data.begin() + static_cast<std::ptrdiff_t>(at), data.end());

  const bool compress = m.Signature() == 'C' && form == InjectedForm::kAsGiven;
  ByteWriter out;
  out.U8(compress ? 'C' : 'F');
  out.U8('W');
  out.U8('S');
  out.U8(m.Version());
  out.U32(static_cast<std::uint32_t>(8 + rest.size()));
  if (compress)
    out.Raw(Deflate(rest));
  else
    out.Raw(rest);
  return out.Take();
}

}  // namespace velmora::swf
