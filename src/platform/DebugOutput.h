#pragma once
// The debugger's output: diagnostics that belong to no log and are shown to nobody unless a listener is set
// (tests set one to see them).
#include <functional>
#include <string>

namespace platform {

using DebugSink = std::function<void(const std::string&)>;

void DebugOutput(const std::string& text);
// Replaces the listener; an empty one discards the output. Returns the previous one.
DebugSink SetDebugSink(DebugSink sink);

}  // namespace platform
