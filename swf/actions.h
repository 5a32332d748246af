#pragma once
// An AVM1 action builder: appends action records and resolves jump labels when the code is
// taken. Enough of the instruction set for the demo course and the test movies.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::swf {

// Action codes without a payload (below 0x80), and the ones with one that the builder writes.
enum class Op : std::uint8_t {
  kEnd = 0x00,
  kNextFrame = 0x04,
  kPreviousFrame = 0x05,
  kPlay = 0x06,
  kStop = 0x07,
  kAdd = 0x0A,
  kSubtract = 0x0B,
  kMultiply = 0x0C,
  kDivide = 0x0D,
  kNot = 0x12,
  kPop = 0x17,
  kToInteger = 0x18,
  kGetVariable = 0x1C,
  kSetVariable = 0x1D,
  kStringAdd = 0x21,
  kGetProperty = 0x22,
  kSetProperty = 0x23,
  kTrace = 0x26,
  kGetTime = 0x34,
  kDelete = 0x3A,
  kDelete2 = 0x3B,
  kDefineLocal = 0x3C,
  kCallFunction = 0x3D,
  kReturn = 0x3E,
  kNewObject = 0x40,
  kDefineLocal2 = 0x41,
  kInitArray = 0x42,
  kInitObject = 0x43,
  kTypeOf = 0x44,
  kAdd2 = 0x47,
  kLess2 = 0x48,
  kEquals2 = 0x49,
  kToNumber = 0x4A,
  kToString = 0x4B,
  kPushDuplicate = 0x4C,
  kStackSwap = 0x4D,
  kGetMember = 0x4E,
  kSetMember = 0x4F,
  kIncrement = 0x50,
  kDecrement = 0x51,
  kCallMethod = 0x52,
  kNewMethod = 0x53,
  kEnumerate2 = 0x55,
  kStrictEquals = 0x66,
  kGreater = 0x67,
  // With a payload.
  kGotoFrame = 0x81,
  kGetUrl = 0x83,
  kStoreRegister = 0x87,
  kConstantPool = 0x88,
  kDefineFunction = 0x9B,
  kPush = 0x96,
  kJump = 0x99,
  kGetUrl2 = 0x9A,
  kIf = 0x9D,
  kGotoFrame2 = 0x9F,
};

// GetURL2 flags: the HTTP method in the low bits, load-target and load-variables in the high.
inline constexpr std::uint8_t kGetUrl2LoadVariables = 0x80;
inline constexpr std::uint8_t kGetUrl2LoadTarget = 0x40;

class Actions {
 public:
  using Label = int;

  // Values pushed on the stack, one ActionPush record each.
  Actions& PushString(std::string_view text);
  Actions& PushNumber(double value);
  Actions& PushInt(std::int32_t value);
  Actions& PushBool(bool value);
  Actions& PushNull();
  Actions& PushUndefined();
  Actions& PushRegister(std::uint8_t reg);
  Actions& PushConstant(std::uint16_t index);

  Actions& Do(Op op);  // an action without payload
  Actions& ConstantPool(const std::vector<std::string>& constants);
  Actions& StoreRegister(std::uint8_t reg);
  Actions& GotoFrame(std::uint16_t frame);  // 0-based
  Actions& GetUrl(std::string_view url, std::string_view target);
  Actions& GetUrl2(std::uint8_t flags);  // pops target, then URL
  // A function; with an empty name it is left on the stack as a value.
  Actions& DefineFunction(std::string_view name, const std::vector<std::string>& params,
                          const Actions& body);

  Label NewLabel();
  Actions& Bind(Label label);  // the label stands at the next action appended
  Actions& Jump(Label label);
  Actions& If(Label label);  // pops a value, jumps when it is true

  // Common idioms.
  Actions& GetVar(std::string_view name);                          // pushes the variable
  Actions& SetVar(std::string_view name, std::string_view value);  // name = "value"
  Actions& SetVarNumber(std::string_view name, double value);      // name = value
  Actions& SetVarFromStack(std::string_view name);                 // name = <top>
  Actions& FsCommand(std::string_view command, std::string_view args);
  Actions& FsCommandFromStack(std::string_view command);  // args: the value on top
  // Calls a global function with the values already pushed (last argument pushed first).
  Actions& CallFunction(std::string_view name, int argCount);

  // The records, each jump resolved; Bytes() ends them with ActionEndFlag, Code() does not
  // (a function body).
  std::vector<std::uint8_t> Code() const;
  std::vector<std::uint8_t> Bytes() const;

 private:
  void Record(Op op, const std::vector<std::uint8_t>& payload);
  void Branch(Op op, Label label);

  struct Fixup {
    std::size_t at;  // where the 16-bit offset goes
    Label label;
  };
  std::vector<std::uint8_t> code_;
  std::vector<std::ptrdiff_t> labels_;  // position of each label, -1 until bound
  std::vector<Fixup> fixups_;
};

}  // namespace velmora::swf
