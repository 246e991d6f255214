#pragma once
// The line of an open terminal: the raw binary line every port gets when it opens, and the speed, framing,
// parity and flow settings read and written back. Each call returns 0 or the errno value of its failure.
#include "platform/FileDescriptor.h"
#include "platform/SerialPort.h"

namespace platform {

// No echo, no canonical buffering, no CR/LF or 8th-bit translation, no software flow control, 8 data bits,
// receiver on, modem lines ignored. Speed, stop bits, parity and hardware flow control stay as found.
int MakeRawLine(const FileDescriptor& port);

int ReadLineSettings(const FileDescriptor& port, LineSettings& settings);
// Fails with EINVAL for a rate outside the standard ones, data bits outside 5-8, stop bits or parity the line
// cannot have, or when the driver did not take what was asked.
int WriteLineSettings(const FileDescriptor& port, const LineSettings& settings);

}  // namespace platform
