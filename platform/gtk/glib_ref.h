#pragma once
// A reference kept in a member, where g_autoptr (which holds one for a block) cannot be: given
// back with Unref when the holder goes.
#include <glib-object.h>

#include <memory>

namespace velmora::gtk {

template <auto Unref>
struct Unreffer {
  void operator()(auto* object) const noexcept { Unref(object); }
};

template <typename T, auto Unref = g_object_unref>
using GlibRef = std::unique_ptr<T, Unreffer<Unref>>;

}  // namespace velmora::gtk
