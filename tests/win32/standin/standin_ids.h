#pragma once
// The stand-in player control's identities, shared by the control and the tests.
#define VELMORA_STANDIN_CLSID "{5E1F0C2A-7B3D-4C55-9A11-0D3C5A6B7E01}"
#define VELMORA_STANDIN_CLSID_W L"{5E1F0C2A-7B3D-4C55-9A11-0D3C5A6B7E01}"

#include <guiddef.h>

namespace velmora::standin {
// {5E1F0C2A-7B3D-4C55-9A11-0D3C5A6B7E01}
inline constexpr GUID kClassId = {
    0x5E1F0C2A, 0x7B3D, 0x4C55, {0x9A, 0x11, 0x0D, 0x3C, 0x5A, 0x6B, 0x7E, 0x01}};
// Its event interface, found by hosts through IProvideClassInfo2.
inline constexpr GUID kEventsId = {
    0x5E1F0C2A, 0x7B3D, 0x4C55, {0x9A, 0x11, 0x0D, 0x3C, 0x5A, 0x6B, 0x7E, 0x02}};
}  // namespace velmora::standin
