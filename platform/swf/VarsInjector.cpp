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

namespace {

// The new header, the preamble and the polling block (code): what goes before the rest of m's
// data, which follows from the returned offset on.
std::size_t SpliceHead(const SwfMovie& m, const std::vector<std::uint8_t>& code,
                       std::vector<std::uint8_t>& head) {
  const auto& tags = m.Tags();
  const auto first =
      std::find_if(tags.begin(), tags.end(), [](const SwfTag& t) { return !IsPreamble(t.code); });
  const std::size_t at = first == tags.end() ? m.Data().size() : first->offset;

  ByteWriter w;
  w.U8('F');
  w.U8('W');
  w.U8('S');
  w.U8(m.Version());
  const std::size_t doActionSize = 6 + code.size();
  w.U32(static_cast<std::uint32_t>(m.Data().size() + doActionSize));
  w.Raw(std::span(m.Data()).subspan(8, at - 8));
  w.U16(static_cast<std::uint16_t>(tag::kDoAction << 6 | 0x3F));  // long form, any size
  w.U32(static_cast<std::uint32_t>(code.size()));
  w.Raw(code);
  head = w.Take();
  return at;
}

}  // namespace

std::vector<std::uint8_t> InjectVarsPoll(std::span<const std::uint8_t> movie, const VarsPoll& poll,
                                         InjectedForm form) {
  if (KindFromHeader(movie)) return {movie.begin(), movie.end()};
  const SwfMovie m = SwfMovie::Parse(movie);
  if (m.IsAvm2()) return {movie.begin(), movie.end()};

  std::vector<std::uint8_t> out;
  const std::size_t at = SpliceHead(m, VarsPollScript(poll).Bytes(), out);
  out.insert(out.end(), m.Data().begin() + static_cast<std::ptrdiff_t>(at), m.Data().end());
  if (m.Signature() != 'C' || form != InjectedForm::kAsGiven) return out;
  ByteWriter compressed;
  compressed.Raw(std::span(out).first(8));
  compressed.Bytes()[0] = 'C';
  compressed.Raw(Deflate(std::span(out).subspan(8)));
  return compressed.Take();
}

std::vector<std::uint8_t> ServedMovie::Joined() const {
  std::vector<std::uint8_t> out = head;
  out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(from), data.end());
  return out;
}

namespace {

ServedMovie AsGiven(std::vector<std::uint8_t> movie, std::string why = {}) {
  ServedMovie served;
  served.asGiven = true;
  served.unreadable = std::move(why);
  served.data = std::move(movie);
  return served;
}

// The injected form of a readable movie, or nothing when it is not AVM1.
std::optional<ServedMovie> Injected(SwfMovie&& m, const std::vector<std::uint8_t>& code) {
  if (m.IsAvm2()) return std::nullopt;
  ServedMovie served;
  served.from = SpliceHead(m, code, served.head);
  served.data = std::move(m).TakeData();
  return served;
}

}  // namespace

ServedMovie ServeWithVarsPoll(std::vector<std::uint8_t> movie, const VarsPoll& poll) {
  const auto code = VarsPollScript(poll).Bytes();
  try {
    if (!KindFromHeader(movie)) {
      SwfMovie m = SwfMovie::Parse(std::move(movie));
      if (!m.IsAvm2()) return *Injected(std::move(m), code);
      // Only an uncompressed movie was taken over: it goes out as far as it declares.
      if (m.Signature() != 'C') movie = std::move(m).TakeData();
    }
  } catch (const SwfError& error) {
    // Not a movie we can read: the player gets it as it is and says what it thinks of it.
    return AsGiven(std::move(movie), error.what());
  }
  return AsGiven(std::move(movie));
}

ServedMovie ServeWithVarsPoll(const ReadSome& read, std::uint64_t size, const VarsPoll& poll) {
  const auto code = VarsPollScript(poll).Bytes();
  try {
    std::uint8_t header[8];
    std::size_t got = 0;
    while (got < sizeof header) {
      const std::size_t n = read(header + got, sizeof header - got);
      if (n == 0) break;
      got += n;
    }
    if (got < sizeof header) throw SwfError("Not a Flash movie: the file is too short");
    if (!KindFromHeader(header)) {
      if (auto served = Injected(SwfMovie::Parse(header, read, size - sizeof header), code))
        return std::move(*served);
    }
  } catch (const SwfError& error) {
    return AsGiven({}, error.what());
  }
  return AsGiven({});
}

}  // namespace velmora::swf
