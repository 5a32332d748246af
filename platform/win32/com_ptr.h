#pragma once
// One reference to a COM object, let go when the holder is. T is any type with AddRef and
// Release: an interface, or one of our own objects that implements several.
#include <cstddef>
#include <utility>

namespace velmora::win32 {

template <typename T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  // Holds the reference that the caller has already (from new, or a call that hands one out).
  static ComPtr Adopt(T* object) noexcept {
    ComPtr held;
    held.object_ = object;
    return held;
  }
  // Takes a reference of its own.
  static ComPtr Share(T* object) noexcept {
    if (object) object->AddRef();
    return Adopt(object);
  }

  ComPtr(const ComPtr& other) noexcept : ComPtr(Share(other.object_)) {}
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  // Emptied before the object hears of it, so that its Release never finds itself held here.
  void Reset() noexcept {
    if (T* object = std::exchange(object_, nullptr)) object->Release();
  }

  T* Get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

  // For a call that hands out a reference, as CoCreateInstance or QueryInterface do: what was
  // held is let go first.
  T** Out() noexcept {
    Reset();
    return &object_;
  }
  void** OutVoid() noexcept { return reinterpret_cast<void**>(Out()); }
  // Hands the reference on, to a caller's out parameter say, and holds nothing.
  T* Take() noexcept { return std::exchange(object_, nullptr); }

 private:
  T* object_ = nullptr;
};

}  // namespace velmora::win32
