#pragma once
// The window's link state: process-wide values that the handlers on the window thread and the tick on the
// timer's thread share. The tick reads Connected, Period and Comm and alone changes Counter; each is read and
// written whole, so atomics suffice and no lock is held on the tick's path.
#include <atomic>
#include <cstdint>
#include <memory>

#include <QPoint>

#include "Comm32/Comm32.h"

class TForm1;

inline TForm1* Form1 = nullptr;             // the one main window, while it exists
inline std::unique_ptr<TComm32> Comm;       // made by FormCreate, freed by FormDestroy
inline std::atomic<bool> Connected{false};  // the link is open
inline std::atomic<std::int32_t> Period{50};  // milliseconds between ticks, 1 to 99
inline std::uint32_t TickTimer = 0;         // the last tick timer started (window thread only)
inline std::atomic<std::uint8_t> Counter{0};  // the last test byte sent; never reset
inline bool Maximized = false;
inline QPoint DragOrigin;  // the window's top left when the drag began
inline QPoint DragStart;   // the pointer's screen position when the drag began
