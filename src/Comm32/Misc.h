#pragma once
// General routines: the text of a system error code.
#include <cstdint>
#include <optional>
#include <string>

// The system's text for an error code (strerror for errno values, the layer's own text for its codes), or
// "FormatMessage failed on error <code> for the following reason: <reason>" when there is none.
// The text carries no line ending. nullopt only when memory runs out.
std::optional<std::string> FormatLastError(std::uint32_t code);

namespace comm32::testing {
// Makes the next `count` calls of FormatLastError run out of memory.
void FailFormatLastError(int count);
}  // namespace comm32::testing
