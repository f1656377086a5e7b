// The input vocabulary shared by the widget sets, the class library and the scene: shift state,
// mouse buttons and key codes.
#pragma once

#include <cstdint>

// Shift state of an input event.
using TShiftState = unsigned;
enum : unsigned { ssShift = 1, ssCtrl = 2, ssAlt = 4, ssDouble = 8 };

enum class TMouseButton { Left, Right, Middle };

// Key codes: the Windows virtual-key values, which every widget set maps its keys to.
namespace vk {
enum : std::uint16_t {
    Back = 0x08,
    Tab = 0x09,
    Return = 0x0D,
    Shift = 0x10,
    Control = 0x11,
    Menu = 0x12,
    Escape = 0x1B,
    Space = 0x20,
    Prior = 0x21,
    Next = 0x22,
    End = 0x23,
    Home = 0x24,
    Left = 0x25,
    Up = 0x26,
    Right = 0x27,
    Down = 0x28,
    Insert = 0x2D,
    Delete = 0x2E,
    KeyA = 0x41,
    KeyC = 0x43,
    KeyV = 0x56,
    KeyX = 0x58,
    KeyZ = 0x5A,
    Apps = 0x5D,
    F4 = 0x73,
    F10 = 0x79,
};
}
