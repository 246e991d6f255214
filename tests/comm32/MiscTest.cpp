/*
 * Checks FormatLastError, which turns an error code into text. errno values give the C library's
 * text. The platform layer's own codes give the layer's text, even where their numbers clash with
 * errno values. Codes nothing knows give a sentence naming the code in decimal. A failed
 * allocation gives no text and one debugger line, and the next call works again.
 */
#include "Comm32/Misc.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/DebugOutput.h"
#include "platform/ErrorCodes.h"

namespace {

struct TextCase {
  std::uint32_t code;
  std::string text;
};

TEST(FormatLastError, GivesTheTextOfEachKindOfCode) {
  const std::vector<TextCase> cases = {
      {EACCES, "Permission denied"},
      {0, "Success"},
      // The layer's codes share numbers with errno values (6 is ENXIO); the layer's meaning wins.
      {platform::kErrorPortClosed, platform::LayerErrorText(platform::kErrorPortClosed)},
      {platform::kErrorPending, platform::LayerErrorText(platform::kErrorPending)},
      {100000, "FormatMessage failed on error 100000 for the following reason: 22"},
      {0x80000000u, "FormatMessage failed on error 2147483648 for the following reason: 22"},
      {0xFFFFFFFFu, "FormatMessage failed on error 4294967295 for the following reason: 22"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(FormatLastError(c.code), c.text);
  }
}

TEST(FormatLastError, OutOfMemoryGivesNoTextAndTellsTheDebugger) {
  std::vector<std::string> debugLines;
  // The sink is swapped for one that records lines, and it is put back before any expectation
  // runs, so a failing check cannot leave later tests writing into this vector.
  platform::DebugSink previous = platform::SetDebugSink([&](const std::string& line) { debugLines.push_back(line); });
  comm32::testing::FailFormatLastError(1);
  const auto failed = FormatLastError(EACCES);
  const auto after = FormatLastError(EACCES);
  platform::SetDebugSink(std::move(previous));

  EXPECT_EQ(failed, std::nullopt);
  EXPECT_EQ(after, "Permission denied");
  EXPECT_EQ(debugLines, std::vector<std::string>{"Out of memory trying to FormatLastError"});
}

}  // namespace
