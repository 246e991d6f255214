#pragma once
// The virtual board's command line.
#include <optional>
#include <string>
#include <vector>

struct BoardOptions {
  std::string name = "Virtual Arduino Uno";
  int delayMs = 0;         // each byte comes back this long after it arrived
  double dropRate = 0.0;   // the share of bytes that never come back, 0 to 1
  bool probe = false;      // only tell whether a real board is present
};

// Nothing when the arguments are not understood; `error` then says why.
std::optional<BoardOptions> ParseBoardOptions(const std::vector<std::string>& arguments, std::string& error);

extern const char* const kBoardUsage;
