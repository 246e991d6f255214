#pragma once
// The colours the window names, as Qt's 0xAARRGGBB values.
#include <QRgb>

inline constexpr QRgb clRed = 0xFFFF0000u;
inline constexpr QRgb clLime = 0xFF00FF00u;
inline constexpr QRgb clGreen = 0xFF008000u;
inline constexpr QRgb clSilver = 0xFFC0C0C0u;
inline constexpr QRgb clWhite = 0xFFFFFFFFu;
