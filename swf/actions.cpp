/*
 * Builds SWF action bytecode by appending records to one growing byte buffer. The basic calls
 * assemble a payload and hand it to Record, which writes the action code and, where needed, a
 * length; the helpers further down chain those calls into common sequences. Branches go in with a
 * zero offset and a fix-up entry, and the real offsets are worked out only when Code copies the
 * buffer. A label may therefore be bound before or after the branches that use it, but must be
 * bound before the code is taken.
 */
#include "swf/actions.h"

#include <bit>
#include <stdexcept>

#include "swf/swf_format.h"

namespace velmora::swf {
namespace {

// Push value types.
constexpr std::uint8_t kPushString = 0;
constexpr std::uint8_t kPushNull = 2;
constexpr std::uint8_t kPushUndefined = 3;
constexpr std::uint8_t kPushRegister = 4;
constexpr std::uint8_t kPushBool = 5;
constexpr std::uint8_t kPushDouble = 6;
constexpr std::uint8_t kPushInt = 7;
constexpr std::uint8_t kPushConstant8 = 8;
constexpr std::uint8_t kPushConstant16 = 9;

// Low byte first, as SWF stores its integers: 0x1234 goes out as 34 12.
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutStr(std::vector<std::uint8_t>& out, std::string_view s) {
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
}

}  // namespace

// Codes from 0x80 up carry a 16-bit payload length; lower codes are a single byte, and a payload
// passed with one is not written.
void Actions::Record(Op op, const std::vector<std::uint8_t>& payload) {
  const auto code = static_cast<std::uint8_t>(op);
  code_.push_back(code);
  if (code >= 0x80) {
    if (payload.size() > 0xFFFF) throw SwfError("An action record is too long");
    PutU16(code_, static_cast<std::uint16_t>(payload.size()));
    code_.insert(code_.end(), payload.begin(), payload.end());
  }
}

Actions& Actions::PushString(std::string_view text) {
  std::vector<std::uint8_t> p{kPushString};
  PutStr(p, text);
  Record(Op::kPush, p);
  return *this;
}

Actions& Actions::PushNumber(double value) {
  // Doubles go as two little-endian 32-bit halves, the high half first.
  const auto bits = std::bit_cast<std::uint64_t>(value);
  std::vector<std::uint8_t> p{kPushDouble};
  // For 1.0, whose bits are 0x3FF0000000000000, this gives 00 00 F0 3F and then four zero bytes.
  for (int half : {32, 0})
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<std::uint8_t>(bits >> (half + 8 * i)));
  Record(Op::kPush, p);
  return *this;
}

Actions& Actions::PushInt(std::int32_t value) {
  std::vector<std::uint8_t> p{kPushInt};
  const auto u = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) p.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
  Record(Op::kPush, p);
  return *this;
}

Actions& Actions::PushBool(bool value) {
  Record(Op::kPush, {kPushBool, static_cast<std::uint8_t>(value ? 1 : 0)});
  return *this;
}

Actions& Actions::PushNull() {
  Record(Op::kPush, {kPushNull});
  return *this;
}

Actions& Actions::PushUndefined() {
  Record(Op::kPush, {kPushUndefined});
  return *this;
}

Actions& Actions::PushRegister(std::uint8_t reg) {
  Record(Op::kPush, {kPushRegister, reg});
  return *this;
}

Actions& Actions::PushConstant(std::uint16_t index) {
  // Index 255 still fits the one-byte form; 256 takes the wide form with operand bytes 00 01.
  if (index < 256) {
    Record(Op::kPush, {kPushConstant8, static_cast<std::uint8_t>(index)});
  } else {
    std::vector<std::uint8_t> p{kPushConstant16};
    PutU16(p, index);
    Record(Op::kPush, p);
  }
  return *this;
}

Actions& Actions::Do(Op op) {
  // Such a code would be recorded with length 0 and without its operands.
  if (static_cast<std::uint8_t>(op) >= 0x80)
    throw std::logic_error("Actions::Do takes actions without payload");
  Record(op, {});
  return *this;
}

Actions& Actions::ConstantPool(const std::vector<std::string>& constants) {
  std::vector<std::uint8_t> p;
  PutU16(p, static_cast<std::uint16_t>(constants.size()));
  for (const auto& c : constants) PutStr(p, c);
  Record(Op::kConstantPool, p);
  return *this;
}

// The player leaves the stored value on the stack, so a caller that no longer needs it has to pop
// it.
Actions& Actions::StoreRegister(std::uint8_t reg) {
  Record(Op::kStoreRegister, {reg});
  return *this;
}

Actions& Actions::GotoFrame(std::uint16_t frame) {
  std::vector<std::uint8_t> p;
  PutU16(p, frame);
  Record(Op::kGotoFrame, p);
  return *this;
}

Actions& Actions::GetUrl(std::string_view url, std::string_view target) {
  std::vector<std::uint8_t> p;
  PutStr(p, url);
  PutStr(p, target);
  Record(Op::kGetUrl, p);
  return *this;
}

Actions& Actions::GetUrl2(std::uint8_t flags) {
  Record(Op::kGetUrl2, {flags});
  return *this;
}

Actions& Actions::DefineFunction(std::string_view name, const std::vector<std::string>& params,
                                 const Actions& body) {
  // Resolves the body's own branches first, so an unbound label throws before anything is appended
  // here. Offsets are relative and stay valid after the copy. The body gets no end action because
  // its length is stated.
  const auto code = body.Code();
  if (code.size() > 0xFFFF) throw SwfError("A function body is too long");
  std::vector<std::uint8_t> p;
  PutStr(p, name);
  PutU16(p, static_cast<std::uint16_t>(params.size()));
  for (const auto& param : params) PutStr(p, param);
  PutU16(p, static_cast<std::uint16_t>(code.size()));
  // The body follows the record; its size is not part of the record's length.
  Record(Op::kDefineFunction, p);
  code_.insert(code_.end(), code.begin(), code.end());
  return *this;
}

// A label is an index into labels_, so it is meaningful only for the object that made it; -1 marks
// it as unbound.
Actions::Label Actions::NewLabel() {
  labels_.push_back(-1);
  return static_cast<Label>(labels_.size() - 1);
}

// The target is whatever record is appended next. Binding again also moves branches already
// written, since offsets are resolved later.
Actions& Actions::Bind(Label label) {
  labels_.at(static_cast<std::size_t>(label)) = static_cast<std::ptrdiff_t>(code_.size());
  return *this;
}

void Actions::Branch(Op op, Label label) {
  labels_.at(static_cast<std::size_t>(label));  // must exist
  Record(op, {0, 0});
  // The offset is the last two bytes of the record: as the first record, a branch is code, 02 00,
  // 00 00, and its fix-up position is 3.
  fixups_.push_back({code_.size() - 2, label});
}

Actions& Actions::Jump(Label label) {
  Branch(Op::kJump, label);
  return *this;
}

Actions& Actions::If(Label label) {
  Branch(Op::kIf, label);
  return *this;
}

Actions& Actions::GetVar(std::string_view name) {
  return PushString(name).Do(Op::kGetVariable);
}

Actions& Actions::SetVar(std::string_view name, std::string_view value) {
  return PushString(name).PushString(value).Do(Op::kSetVariable);
}

Actions& Actions::SetVarNumber(std::string_view name, double value) {
  return PushString(name).PushNumber(value).Do(Op::kSetVariable);
}

// The value must already be on the stack. SetVariable pops the value before the name, hence the
// swap.
Actions& Actions::SetVarFromStack(std::string_view name) {
  return PushString(name).Do(Op::kStackSwap).Do(Op::kSetVariable);
}

Actions& Actions::FsCommand(std::string_view command, std::string_view args) {
  return GetUrl("FSCommand:" + std::string(command), args);
}

Actions& Actions::FsCommandFromStack(std::string_view command) {
  // GetURL2 pops the target (here: the arguments) above the URL.
  return PushString("FSCommand:" + std::string(command)).Do(Op::kStackSwap).GetUrl2(0);
}

// The caller pushes the arguments beforehand, last one first, because the player pops the name,
// the count and then the first argument.
Actions& Actions::CallFunction(std::string_view name, int argCount) {
  return PushInt(argCount).PushString(name).Do(Op::kCallFunction);
}

// Patches a copy, so the builder can be extended and asked again.
std::vector<std::uint8_t> Actions::Code() const {
  std::vector<std::uint8_t> out = code_;
  for (const auto& f : fixups_) {
    const std::ptrdiff_t target = labels_[static_cast<std::size_t>(f.label)];
    if (target < 0) throw std::logic_error("A jump label was never bound");
    // Offsets count from the end of the branch record, which the offset field ends.
    const std::ptrdiff_t offset = target - static_cast<std::ptrdiff_t>(f.at + 2);
    if (offset < -32768 || offset > 32767) throw SwfError("A jump is too far");
    // With the fix-up at 3 the record ends at 5: a label at 12 gives 7, a label at 0 gives -5,
    // stored as FB FF.
    const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(offset));
    out[f.at] = static_cast<std::uint8_t>(u);
    out[f.at + 1] = static_cast<std::uint8_t>(u >> 8);
  }
  return out;
}

// The end action also gives a label bound after the last record something to land on.
std::vector<std::uint8_t> Actions::Bytes() const {
  auto out = Code();
  out.push_back(static_cast<std::uint8_t>(Op::kEnd));
  return out;
}

}  // namespace velmora::swf
