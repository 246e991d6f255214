#pragma once
// The comms log: one plain text file for the whole program, one line per event, CR LF endings, lines written
// whole from any thread. Off while LogFileName is empty.
#include <cstdint>
#include <stdexcept>
#include <string>

// Our input/output error: raised where the log file cannot be created or closed. Carries the errno value.
class EInOutError : public std::runtime_error {
 public:
  EInOutError(int errorCode, const std::string& what) : std::runtime_error(what), ErrorCode(errorCode) {}
  int ErrorCode;
};

// The unit-wide log file name; empty switches logging off.
std::string LogFileName();
void SetLogFileName(const std::string& name);

// Writes `text` (up to its first zero byte) and CR LF, if logging is on and the file is open. Never raises.
// While logging is off it returns at once, without a lock; the text form spares callers a string when off.
void LogMessage(const char* text);
void LogMessage(const std::string& text);
// Writes prefix + "GetLastError returned: " + '"' + text of code + '"', cut to 1023 characters. Never raises.
void LogLastError(std::uint32_t code, const char* prefix);

// Creates (replaces) the log file `name`; raises EInOutError when it cannot.
void OpenLogFile(const std::string& name);
// Writes out and closes the log file; raises EInOutError when that fails or no file is open.
void CloseLogFile();
