#pragma once
// A VARIANT that clears itself, and with it the string or reference it holds.
#include <oleauto.h>
#include <windows.h>

namespace velmora::win32 {

class ComVariant {
 public:
  ComVariant() noexcept { ::VariantInit(&value_); }
  // Holds a copy of text, as a BSTR of its own.
  ComVariant(const OLECHAR* text, UINT length) noexcept : ComVariant() {
    value_.vt = VT_BSTR;
    value_.bstrVal = ::SysAllocStringLen(text, length);
  }
  ComVariant(const ComVariant&) = delete;
  ComVariant& operator=(const ComVariant&) = delete;
  ~ComVariant() { ::VariantClear(&value_); }

  VARIANT& operator*() noexcept { return value_; }
  VARIANT* operator->() noexcept { return &value_; }
  VARIANT* Get() noexcept { return &value_; }

 private:
  VARIANT value_;
};

}  // namespace velmora::win32
