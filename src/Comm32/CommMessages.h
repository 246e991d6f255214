#pragma once
// The component's private messages.
#include <cstdint>

inline constexpr std::uint32_t WM_USER = 0x0400;
inline constexpr std::uint32_t WM_COMMDATA = WM_USER + 1;    // reader -> notification window: bytes
inline constexpr std::uint32_t WM_COMMHANGUP = WM_USER + 2;  // reader or writer -> notification window
inline constexpr std::uint32_t WM_COMMWRITE = WM_USER + 1;   // WriteData -> writer's queue: bytes to write
