/*
 * Turns the virtual board's argument list into BoardOptions, checking each value's range as it
 * goes and stopping at the first argument it cannot accept, with the reason in error. TakeValue
 * accepts both the separate and the joined key form and moves the shared index past a separate
 * value, while ParseNumber accepts only text that is a number from start to end.
 */
#include "BoardOptions.h"

#include <charconv>

namespace {

template <typename Number>
bool ParseNumber(const std::string& text, Number& value) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  // Trailing text fails: for "12ms" parsing stops at 'm', so ptr is not end and the value is
  // rejected.
  return result.ec == std::errc() && result.ptr == end;
}

// "--key value" and "--key=value" alike.
bool TakeValue(const std::vector<std::string>& arguments, std::size_t& index, const std::string& key,
               std::string& value) {
  const std::string& argument = arguments[index];
  if (argument == key) {
    // A key given last with no value yields an empty value, which every caller rejects.
    value = index + 1 < arguments.size() ? arguments[++index] : std::string();
    return true;
  }
  if (argument.rfind(key + "=", 0) == 0) {
    value = argument.substr(key.size() + 1);
    return true;
  }
  return false;
}

}  // namespace

const char* const kBoardUsage =
    "usage: virtual-board [--name NAME] [--delay-ms MS] [--drop-rate 0..1] | --probe\n"
    "Makes a pseudo-terminal that echoes every byte, registers it for the bench's device lookup and prints its\n"
    "path. --probe: exit 0 when a real board is present, else 1.\n";

std::optional<BoardOptions> ParseBoardOptions(const std::vector<std::string>& arguments, std::string& error) {
  BoardOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string value;
    if (arguments[i] == "--probe") {
      options.probe = true;
    } else if (TakeValue(arguments, i, "--name", value)) {
      if (value.empty() || value.find_first_of("\r\n") != std::string::npos) {
        error = "--name must be one non-empty line";
        return std::nullopt;
      }
      options.name = value;
    } else if (TakeValue(arguments, i, "--delay-ms", value)) {
      if (!ParseNumber(value, options.delayMs) || options.delayMs < 0 || options.delayMs > 60000) {
        error = "--delay-ms takes 0 to 60000";
        return std::nullopt;
      }
    } else if (TakeValue(arguments, i, "--drop-rate", value)) {
      // Written as a negated conjunction so that a parsed NaN, for which both comparisons are
      // false, is rejected too.
      if (!ParseNumber(value, options.dropRate) || !(options.dropRate >= 0.0 && options.dropRate <= 1.0)) {
        error = "--drop-rate takes 0 to 1";
        return std::nullopt;
      }
    } else {
      error = "unknown argument: " + arguments[i];
      return std::nullopt;
    }
  }
  return options;
}
