#include "swf/vars_injector.h"

#include <algorithm>
#include <optional>

#include "swf/swf_reader.h"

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

// Failed requests in a row that are asked again; the program answers every request it gets, so
// only a page that goes away fails for good.
constexpr int kRetries = 20;

// The levels looked at when a movie comes to level 0: the player has no way to list them, and
// courses use a few dozen at most. Each costs the load about 7 µs on a fast machine.
constexpr int kHighestLevel = 100;

// var name = <value on top>;
void DefineLocalFromStack(Actions& a, std::string_view name) {
  a.PushString(name).Do(Op::kStackSwap).Do(Op::kDefineLocal);
}

// object.method(<argCount values already pushed, last argument first>)
void CallMethod(Actions& a, std::string_view object, std::string_view method, int argCount) {
  a.PushInt(argCount).GetVar(object).PushString(method).Do(Op::kCallMethod);
}

void PushLevel0Url(Actions& a) {
  a.GetVar("_level0").PushString("_url").Do(Op::kGetMember);
}

// lv.load(url + "?id=" + instance + "&after=" + after + "&first=" + first); first = 0;
Actions AskFunction(const VarsPoll& poll) {
  Actions a;
  a.PushString(poll.url + "?id=" + poll.instance + "&after=").GetVar("after").Do(Op::kStringAdd);
  a.PushString("&first=").Do(Op::kStringAdd).GetVar("first").Do(Op::kStringAdd);
  CallMethod(a, "lv", "load", 1);
  a.Do(Op::kPop);
  a.PushString("first").PushInt(0).Do(Op::kSetVariable);
  return a;
}

Actions OnDataFunction() {
  Actions a;
  const auto end = a.NewLabel();
  // Replaced in level 0: this block is done.
  PushLevel0Url(a);
  a.GetVar("url0").Do(Op::kEquals2).Do(Op::kNot).If(end);
  // A failed request is asked again, a few times in a row at most.
  const auto answered = a.NewLabel();
  a.GetVar("src").PushUndefined().Do(Op::kEquals2).Do(Op::kNot).If(answered);
  a.PushString("fails").GetVar("fails").Do(Op::kIncrement).Do(Op::kSetVariable);
  a.GetVar("fails").PushInt(kRetries).Do(Op::kLess2).Do(Op::kNot).If(end);
  a.PushInt(0).GetVar("ask").PushUndefined().Do(Op::kCallMethod).Do(Op::kPop);
  a.Jump(end);
  a.Bind(answered);
  a.PushString("fails").PushInt(0).Do(Op::kSetVariable);

  a.PushString(":");
  CallMethod(a, "src", "indexOf", 1);
  DefineLocalFromStack(a, "at");
  a.GetVar("at").PushInt(0).Do(Op::kLess2).If(end);

  a.PushString("after").GetVar("at").PushInt(0);
  CallMethod(a, "src", "substring", 2);
  a.Do(Op::kSetVariable);

  a.PushString("d").PushInt(0).PushString("LoadVars").Do(Op::kNewObject).Do(Op::kDefineLocal);
  a.GetVar("at").PushInt(1).Do(Op::kAdd2);
  CallMethod(a, "src", "substring", 1);
  CallMethod(a, "d", "decode", 1);
  a.Do(Op::kPop);

  // for (var k in d) _level0[k] = d[k];
  const auto next = a.NewLabel();
  const auto done = a.NewLabel();
  a.GetVar("d").Do(Op::kEnumerate2);
  a.Bind(next);
  a.Do(Op::kPushDuplicate).PushNull().Do(Op::kEquals2).If(done);
  DefineLocalFromStack(a, "k");
  a.GetVar("_level0").GetVar("k").GetVar("d").GetVar("k").Do(Op::kGetMember).Do(Op::kSetMember);
  a.Jump(next);
  a.Bind(done);
  a.Do(Op::kPop);

  a.PushInt(0).GetVar("ask").PushUndefined().Do(Op::kCallMethod).Do(Op::kPop);
  a.Bind(end);
  return a;
}

// The handlers the player goes on calling on an unloaded level's root, which Flash removes
// with the level (and with them its variables, which the player also keeps).
constexpr const char* kLevelHandlers[] = {"onEnterFrame", "onMouseDown", "onMouseMove",
                                          "onMouseUp",    "onKeyDown",   "onKeyUp"};

// for (var n = 1; n <= kHighestLevel; n++) { var l = eval("_level" + n); if (l != undefined) {
//   l.unloadMovie(); delete l.onEnterFrame; ...; for (var k in l) delete l[k]; } }
void UnloadOtherLevels(Actions& a) {
  const auto next = a.NewLabel();
  const auto done = a.NewLabel();
  const auto empty = a.NewLabel();
  a.PushString("n").PushInt(1).Do(Op::kDefineLocal);
  a.Bind(next);
  a.PushInt(kHighestLevel).GetVar("n").Do(Op::kLess2).If(done);  // kHighestLevel < n
  a.PushString("l").PushString("_level").GetVar("n").Do(Op::kStringAdd).Do(Op::kGetVariable);
  a.Do(Op::kDefineLocal);
  a.GetVar("l").PushUndefined().Do(Op::kEquals2).If(empty);
  a.PushInt(0).GetVar("l").PushString("unloadMovie").Do(Op::kCallMethod).Do(Op::kPop);
  for (const char* handler : kLevelHandlers)
    a.GetVar("l").PushString(handler).Do(Op::kDelete).Do(Op::kPop);
  const auto nextName = a.NewLabel();
  const auto names = a.NewLabel();
  a.GetVar("l").Do(Op::kEnumerate2);
  a.Bind(nextName);
  a.Do(Op::kPushDuplicate).PushNull().Do(Op::kEquals2).If(names);
  a.GetVar("l").Do(Op::kStackSwap).Do(Op::kDelete).Do(Op::kPop);
  a.Jump(nextName);
  a.Bind(names);
  a.Do(Op::kPop);
  a.Bind(empty);
  a.PushString("n").GetVar("n").Do(Op::kIncrement).Do(Op::kSetVariable);
  a.Jump(next);
  a.Bind(done);
}

Actions InstallFunction(const VarsPoll& poll) {
  Actions a;
  // Flash unloads every other level when a movie comes to level 0; the player keeps them.
  UnloadOtherLevels(a);
  PushLevel0Url(a);
  DefineLocalFromStack(a, "url0");
  a.PushString("lv").PushInt(0).PushString("LoadVars").Do(Op::kNewObject).Do(Op::kDefineLocal);
  a.PushString("after").PushInt(poll.initialSeq).Do(Op::kDefineLocal);
  a.PushString("first").PushInt(1).Do(Op::kDefineLocal);
  a.PushString("fails").PushInt(0).Do(Op::kDefineLocal);
  a.PushString("ask").DefineFunction("", {}, AskFunction(poll)).Do(Op::kDefineLocal);
  a.GetVar("lv").PushString("onData").DefineFunction("", {"src"}, OnDataFunction());
  a.Do(Op::kSetMember);
  a.PushInt(0).GetVar("ask").PushUndefined().Do(Op::kCallMethod).Do(Op::kPop);
  return a;
}

// The kind as far as the header tells it; nullopt when the tags must be read.
std::optional<MovieKind> KindFromHeader(std::span<const std::uint8_t> movie) {
  if (movie.size() < 8) throw SwfError("Not a Flash movie: the file is too short");
  if (movie[1] != 'W' || movie[2] != 'S' || (movie[0] != 'F' && movie[0] != 'C' && movie[0] != 'Z'))
    throw SwfError("Not a Flash movie: unknown signature");
  if (movie[0] == 'Z') {
    // The player inflates it to the length its header claims.
    CheckDeclaredLength(static_cast<std::uint32_t>(movie[4] | movie[5] << 8 | movie[6] << 16 |
                                                   static_cast<std::uint32_t>(movie[7]) << 24));
    return MovieKind::kLzma;
  }
  if (movie[3] < 6) return MovieKind::kTooOld;
  return std::nullopt;
}

}  // namespace

MovieKind Classify(std::span<const std::uint8_t> movie) {
  if (const auto kind = KindFromHeader(movie)) return *kind;
  return SwfMovie::Parse(movie).IsAvm2() ? MovieKind::kAvm2 : MovieKind::kAvm1;
}

Actions VarsPollScript(const VarsPoll& poll) {
  if (poll.url.empty()) throw SwfError("The replies URL is empty");
  // It goes into a query as it is.
  if (poll.instance.empty() ||
      poll.instance.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz") != std::string::npos)
    throw SwfError("The movie's instance name is not a plain word");
  Actions a;
  const auto skip = a.NewLabel();
  a.GetVar("this").GetVar("_level0").Do(Op::kEquals2).Do(Op::kNot).If(skip);
  // Called at once as an anonymous function, so that its locals are the only state.
  a.PushInt(0).DefineFunction("", {}, InstallFunction(poll)).PushUndefined();
  a.Do(Op::kCallMethod).Do(Op::kPop);
  a.Bind(skip);
  return a;
}

namespace {

// Tags whose body starts with the id of the character they define.
bool DefinesCharacter(std::uint16_t code) {
  switch (code) {
    case 2:
    case 6:
    case 7:
    case 10:
    case 11:
    case 14:
    case 20:
    case 21:
    case 22:
    case 32:
    case 33:
    case 34:
    case 35:
    case 36:
    case 37:
    case 39:
    case 46:
    case 48:
    case 60:
    case 75:
    case 83:
    case 84:
    case 87:
    case 91:
      return true;
    default:
      return false;
  }
}

// ImportAssets (57) and ImportAssets2 (71) give ids to characters of another movie.
void MarkImported(const SwfMovie& m, const SwfTag& t, std::vector<bool>& used) {
  ByteReader r(m.Body(t));
  r.Str();
  if (t.code == 71) r.Raw(2);
  for (std::uint16_t n = r.U16(); n > 0; --n) {
    used[r.U16()] = true;
    r.Str();
  }
}

}  // namespace

std::uint16_t UnusedCharacterId(const SwfMovie& m) {
  std::vector<bool> used(0x10000);
  used[0] = true;
  for (const auto& t : m.Tags()) {
    try {
      if (DefinesCharacter(t.code) && t.length >= 2) {
        ByteReader r(m.Body(t));
        used[r.U16()] = true;
      } else if (t.code == 57 || t.code == 71) {
        MarkImported(m, t, used);
      }
    } catch (const SwfError&) {
      // A damaged import list names what it names up to where it breaks.
    }
  }
  // Past the highest id in use where there is room, as an authoring tool would number it.
  std::size_t highest = used.size() - 1;
  while (!used[highest]) --highest;
  if (highest + 1 < used.size()) return static_cast<std::uint16_t>(highest + 1);
  const auto free = std::find(used.begin(), used.end(), false);
  if (free == used.end()) throw SwfError("The movie uses every character id");
  return static_cast<std::uint16_t>(free - used.begin());
}

namespace {

void LongTagHeader(ByteWriter& w, std::uint16_t code, std::size_t size) {
  w.U16(static_cast<std::uint16_t>(code << 6 | 0x3F));  // long form, any size
  w.U32(static_cast<std::uint32_t>(size));
}

// The new header, the preamble and the polling block (code): what goes before the rest of m's
// data, which follows from the returned offset on. The block is the init action of an empty
// sprite of its own, so that it runs once for each time the movie is loaded, however often its
// timeline comes back to the first frame.
std::size_t SpliceHead(const SwfMovie& m, const std::vector<std::uint8_t>& code,
                       std::vector<std::uint8_t>& head) {
  const auto& tags = m.Tags();
  const auto first =
      std::find_if(tags.begin(), tags.end(), [](const SwfTag& t) { return !IsPreamble(t.code); });
  // With only preamble readable, the block goes where the readable tags end.
  const std::size_t at = first == tags.end() ? m.TagsEnd() : first->offset;
  const std::uint16_t sprite = UnusedCharacterId(m);

  ByteWriter block;
  // DefineSprite: id, one frame, ShowFrame, End.
  LongTagHeader(block, tag::kDefineSprite, 8);
  block.U16(sprite);
  block.U16(1);
  block.U16(tag::kShowFrame << 6);
  block.U16(tag::kEnd);
  LongTagHeader(block, tag::kDoInitAction, 2 + code.size());
  block.U16(sprite);
  block.Raw(code);

  ByteWriter w;
  w.U8('F');
  w.U8('W');
  w.U8('S');
  w.U8(m.Version());
  w.U32(static_cast<std::uint32_t>(m.Data().size() + block.Size()));
  w.Raw(std::span(m.Data()).subspan(8, at - 8));
  w.Raw(block.Bytes());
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

ServedMovie Refused(const MovieTooLarge& error) {
  ServedMovie served;
  served.refused = error.what();
  return served;
}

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
    CheckFileSize(movie.size());
    const auto kind = KindFromHeader(movie);
    if (!kind) {
      SwfMovie m = SwfMovie::Parse(std::move(movie));
      if (!m.IsAvm2()) return *Injected(std::move(m), code);
      // Only an uncompressed movie was taken over: it goes out as far as it declares.
      if (m.Signature() != 'C') movie = std::move(m).TakeData();
    } else if (movie[0] == 'C') {
      // Played as it is, it is inflated whole: read through once to see what that costs.
      SwfMovie::Parse(std::span<const std::uint8_t>(movie));
    }
  } catch (const MovieTooLarge& error) {
    return Refused(error);
  } catch (const SwfError& error) {
    // Not a movie we can read: the player gets it as it is and says what it thinks of it.
    return AsGiven(std::move(movie), error.what());
  }
  return AsGiven(std::move(movie));
}

ServedMovie ServeWithVarsPoll(const ReadSome& read, const VarsPoll& poll) {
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
    const auto kind = KindFromHeader(header);
    if (!kind) {
      if (auto served = Injected(SwfMovie::Parse(header, read), code)) return std::move(*served);
    } else if (header[0] == 'C') {
      // Played as it is, it is inflated whole: read through once to see what that costs.
      SwfMovie::Parse(header, read);
    }
  } catch (const MovieTooLarge& error) {
    return Refused(error);
  } catch (const SwfError& error) {
    return AsGiven({}, error.what());
  }
  return AsGiven({});
}

}  // namespace velmora::swf
