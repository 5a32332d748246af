#include "swf/action_scan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "swf/actions.h"

namespace velmora::swf {
namespace {

// What is known of a stack entry: a literal text or nothing. Numbers are kept as texts too, as
// a count of arguments is pushed as one.
using Value = std::optional<std::string>;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

// Only a count is ever read back from a number: a whole one in plain digits; any other (NaN and
// the infinities included) is not known as a text.
Value NumberText(double value) {
  if (std::abs(value) < 1e15 && value == std::trunc(value))
    return std::to_string(static_cast<std::int64_t>(value));
  return std::nullopt;
}

class Scanner {
 public:
  explicit Scanner(ActionScan& scan) : scan_(scan) {}

  void Run(std::span<const std::uint8_t> code) {
    ByteReader r(code);
    try {
      while (r.Remaining() > 0) {
        const std::uint8_t op = r.U8();
        if (op == 0) break;
        std::span<const std::uint8_t> payload;
        if (op >= 0x80) payload = r.Raw(r.U16());
        Step(op, payload);
      }
    } catch (const SwfError&) {
      ++scan_.unreadableBlocks;
    }
  }

 private:
  Value Pop() {
    if (stack_.empty()) return std::nullopt;
    Value v = std::move(stack_.back());
    stack_.pop_back();
    return v;
  }
  void Push(Value v) { stack_.push_back(std::move(v)); }
  void Effect(int pops, int pushes) {
    for (int i = 0; i < pops; ++i) Pop();
    for (int i = 0; i < pushes; ++i) Push(std::nullopt);
  }
  // A count popped from the stack, when it is a small literal.
  std::optional<int> Count() {
    const Value v = Pop();
    if (!v || v->empty() || v->size() > 4 ||
        !std::all_of(v->begin(), v->end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    return std::stoi(*v);
  }

  void Add(CallKind kind, const Value& url, const Value& args = std::string()) {
    if (!url || url->empty()) return;  // unknown, or an unload
    scan_.calls.push_back({kind, *url, args.value_or(""), args.has_value()});
  }

  // getURL and its variants share one action; the target and the flags say which it is.
  void Url(const Value& url, const Value& target, std::uint8_t flags) {
    if (url && StartsWithNoCase(*url, "fscommand:")) {
      Add(CallKind::kFsCommand, url->substr(10), target);
      return;
    }
    const bool level = target && StartsWithNoCase(*target, "_level");
    if (flags & kGetUrl2LoadVariables)
      Add(CallKind::kLoadVariables, url);
    else if (flags & kGetUrl2LoadTarget)
      Add(CallKind::kLoadMovie, url);
    else
      Add(level ? CallKind::kLoadMovieNum : CallKind::kGetUrl, url);
  }

  void Method(const Value& name, std::vector<Value> args) {
    if (!name || args.empty()) return;
    static const struct {
      const char* name;
      CallKind kind;
    } kMethods[] = {
        {"load", CallKind::kLoad},           {"sendAndLoad", CallKind::kLoad},
        {"loadSound", CallKind::kLoadSound}, {"loadMovie", CallKind::kLoadMovie},
        {"loadClip", CallKind::kLoadMovie},  {"loadVariables", CallKind::kLoadVariables},
    };
    for (const auto& m : kMethods) {
      if (*name == m.name) Add(m.kind, args.front());
    }
  }

  void PushRecord(std::span<const std::uint8_t> payload) {
    ByteReader r(payload);
    while (r.Remaining() > 0) {
      switch (r.U8()) {
        case 0:
          Push(r.Str());
          break;
        case 1: {
          const std::uint32_t bits = r.U32();
          float f;
          std::memcpy(&f, &bits, sizeof f);
          Push(NumberText(f));
          break;
        }
        case 2:
        case 3:
          Push(std::nullopt);
          break;
        case 4:
        case 5:
          r.U8();
          Push(std::nullopt);
          break;
        case 6: {
          // Two 32-bit halves, the high one first.
          const std::uint64_t high = r.U32(), low = r.U32();
          const std::uint64_t bits = (high << 32) | low;
          double d;
          std::memcpy(&d, &bits, sizeof d);
          Push(NumberText(d));
          break;
        }
        case 7:
          Push(std::to_string(static_cast<std::int32_t>(r.U32())));
          break;
        case 8:
          Push(Constant(r.U8()));
          break;
        case 9:
          Push(Constant(r.U16()));
          break;
        default:
          throw SwfError("unknown push type");
      }
    }
  }
  Value Constant(std::size_t index) const {
    if (index < pool_.size()) return pool_[index];
    return std::nullopt;
  }

  void Step(std::uint8_t op, std::span<const std::uint8_t> payload) {
    switch (op) {
      case 0x96:
        PushRecord(payload);
        return;
      case 0x88: {
        ByteReader r(payload);
        pool_.clear();
        for (std::uint16_t n = r.U16(); n > 0; --n) pool_.push_back(r.Str());
        return;
      }
      case 0x83: {
        ByteReader r(payload);
        const std::string url = r.Str();
        const std::string target = r.Str();
        Url(url, target, 0);
        return;
      }
      case 0x9A: {
        const Value target = Pop();
        const Value url = Pop();
        Url(url, target, payload.empty() ? 0 : payload[0]);
        return;
      }
      case 0x52: {  // CallMethod: name, object, count, arguments
        const Value name = Pop();
        Pop();
        Call(name, true);
        return;
      }
      case 0x3D:
        Call(Pop(), false);
        return;
      case 0x40:
      case 0x53: {  // NewObject: name, count, args; NewMethod: name, object, count, args
        Pop();
        if (op == 0x53) Pop();
        const auto n = Count();
        if (!n) return Reset();
        Effect(*n, 1);
        return;
      }
      case 0x42: {  // InitArray
        const auto n = Count();
        if (!n) return Reset();
        Effect(*n, 1);
        return;
      }
      case 0x43: {  // InitObject
        const auto n = Count();
        if (!n) return Reset();
        Effect(2 * *n, 1);
        return;
      }
      case 0x4C: {
        const Value top = stack_.empty() ? Value() : stack_.back();
        Push(top);
        return;
      }
      case 0x4D: {
        const Value a = Pop(), b = Pop();
        Push(a);
        Push(b);
        return;
      }
      // A function's body follows its definition and runs later, on a stack of its own.
      case 0x9B:
      case 0x8E:
        Reset();
        return;
      default:
        break;
    }
    const auto [pops, pushes] = Effects(op);
    if (pops < 0) return Reset();
    Effect(pops, pushes);
  }

  void Call(const Value& name, bool method) {
    const auto n = Count();
    if (!n) return Reset();
    std::vector<Value> args;
    for (int i = 0; i < *n; ++i) args.push_back(Pop());
    if (method) Method(name, std::move(args));
    Push(std::nullopt);
  }

  void Reset() { stack_.clear(); }

  // Pops and pushes of the actions whose effect is fixed; -1 for the ones whose effect depends
  // on the values (the stack is then no longer known).
  static std::pair<int, int> Effects(std::uint8_t op) {
    switch (op) {
      case 0x0A:
      case 0x0B:
      case 0x0C:
      case 0x0D:
      case 0x0E:
      case 0x0F:
      case 0x10:
      case 0x11:
      case 0x13:
      case 0x21:
      case 0x22:
      case 0x29:
      case 0x2B:
      case 0x3A:
      case 0x3F:
      case 0x47:
      case 0x48:
      case 0x49:
      case 0x4E:
      case 0x54:
      case 0x60:
      case 0x61:
      case 0x62:
      case 0x63:
      case 0x64:
      case 0x65:
      case 0x66:
      case 0x67:
      case 0x68:
        return {2, 1};
      case 0x12:
      case 0x14:
      case 0x18:
      case 0x1C:
      case 0x30:
      case 0x31:
      case 0x32:
      case 0x33:
      case 0x36:
      case 0x37:
      case 0x3B:
      case 0x44:
      case 0x45:
      case 0x4A:
      case 0x4B:
      case 0x50:
      case 0x51:
        return {1, 1};
      case 0x15:
      case 0x35:
        return {3, 1};
      case 0x17:
      case 0x20:
      case 0x25:
      case 0x26:
      case 0x2A:
      case 0x3E:
      case 0x41:
      case 0x8D:
      case 0x94:
      case 0x9D:
      case 0x9E:
      case 0x9F:
        return {1, 0};
      case 0x1D:
      case 0x3C:
      case 0x69:
        return {2, 0};
      case 0x23:
      case 0x24:
      case 0x4F:
        return {3, 0};
      case 0x34:
        return {0, 1};
      case 0x04:
      case 0x05:
      case 0x06:
      case 0x07:
      case 0x08:
      case 0x09:
      case 0x28:
      case 0x81:
      case 0x87:
      case 0x8A:
      case 0x8B:
      case 0x8C:
      case 0x8F:
      case 0x99:
        return {0, 0};
      default:
        return {-1, 0};
    }
  }

  ActionScan& scan_;
  std::vector<Value> stack_;
  std::vector<std::string> pool_;
};

void ScanButton2(std::span<const std::uint8_t> body, ActionScan& scan) {
  ByteReader r(body);
  r.U16();
  r.U8();
  const std::size_t at = r.Position();
  const std::uint16_t offset = r.U16();
  if (offset == 0) return;
  std::size_t pos = at + offset;
  while (pos + 4 <= body.size()) {
    ByteReader cond(body.subspan(pos));
    const std::uint16_t size = cond.U16();
    cond.U16();
    const std::size_t end = size == 0 ? body.size() : pos + size;
    if (end > body.size() || end < pos + 4) throw SwfError("button actions past the end");
    Scanner(scan).Run(body.subspan(pos + 4, end - pos - 4));
    if (size == 0) break;
    pos = end;
  }
}

void SkipMatrix(ByteReader& r) {
  if (r.Bits(1)) {
    const int n = static_cast<int>(r.Bits(5));
    r.Bits(n), r.Bits(n);
  }
  if (r.Bits(1)) {
    const int n = static_cast<int>(r.Bits(5));
    r.Bits(n), r.Bits(n);
  }
  const int n = static_cast<int>(r.Bits(5));
  r.Bits(n), r.Bits(n);
  r.AlignBits();
}

void SkipColorTransform(ByteReader& r) {
  const bool add = r.Bits(1), mult = r.Bits(1);
  const int n = static_cast<int>(r.Bits(4));
  for (int i = 0; i < (add ? 4 : 0) + (mult ? 4 : 0); ++i) r.Bits(n);
  r.AlignBits();
}

// onClipEvent handlers, at the end of a PlaceObject2.
void ScanPlaceObject2(std::span<const std::uint8_t> body, std::uint8_t version, ActionScan& scan) {
  ByteReader r(body);
  const std::uint8_t flags = r.U8();
  if (!(flags & 0x80)) return;
  r.U16();
  if (flags & 0x02) r.U16();
  if (flags & 0x04) SkipMatrix(r);
  if (flags & 0x08) SkipColorTransform(r);
  if (flags & 0x10) r.U16();
  if (flags & 0x20) r.Str();
  if (flags & 0x40) r.U16();
  r.U16();
  const bool wide = version >= 6;
  wide ? r.U32() : r.U16();
  for (;;) {
    const std::uint32_t events = wide ? r.U32() : r.U16();
    if (events == 0) break;
    std::uint32_t size = r.U32();
    if (wide && (events & 0x00020000) && size > 0) {
      r.U8();  // the key of a keyPress handler
      --size;
    }
    Scanner(scan).Run(r.Raw(size));
  }
}

void ScanTags(const SwfMovie& movie, std::span<const std::uint8_t> data,
              const std::vector<SwfTag>& tags, int depth, ActionScan& scan) {
  for (const auto& t : tags) {
    const auto body = data.subspan(t.offset + t.headerSize, t.length);
    try {
      switch (t.code) {
        case tag::kDoAction:
          Scanner(scan).Run(body);
          break;
        case tag::kDoInitAction:
          if (body.size() >= 2) Scanner(scan).Run(body.subspan(2));
          break;
        case tag::kDefineButton2:
          ScanButton2(body, scan);
          break;
        case tag::kPlaceObject2:
          ScanPlaceObject2(body, movie.Version(), scan);
          break;
        case tag::kDefineSprite:
          // A sprite holds its own tags after its id and frame count; nesting is not allowed,
          // but a damaged movie may claim it.
          if (depth == 0 && body.size() >= 4) {
            const std::size_t start = t.offset + t.headerSize + 4;
            const auto inner = SplitTags(data.first(t.offset + t.headerSize + t.length), start);
            ScanTags(movie, data, inner, depth + 1, scan);
          }
          break;
        default:
          break;
      }
    } catch (const SwfError&) {
      ++scan.unreadableBlocks;
    }
  }
}

}  // namespace

void ScanActions(std::span<const std::uint8_t> code, ActionScan& scan) {
  Scanner(scan).Run(code);
}

ActionScan ScanMovieActions(const SwfMovie& movie) {
  ActionScan scan;
  ScanTags(movie, movie.Data(), movie.Tags(), 0, scan);
  return scan;
}

const char* CallName(CallKind kind) {
  switch (kind) {
    case CallKind::kGetUrl:
      return "getURL";
    case CallKind::kLoadMovie:
      return "loadMovie";
    case CallKind::kLoadMovieNum:
      return "loadMovieNum";
    case CallKind::kLoadVariables:
      return "loadVariables";
    case CallKind::kLoad:
      return "load";
    case CallKind::kLoadSound:
      return "loadSound";
    case CallKind::kFsCommand:
      return "fscommand";
  }
  return "";
}

}  // namespace velmora::swf
