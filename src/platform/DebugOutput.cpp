/*
 * One process-wide listener sits behind a mutex that both output and replacement hold.
 */
#include "platform/DebugOutput.h"

#include <mutex>

namespace platform {
namespace {

std::mutex& SinkMutex() {
  static std::mutex mutex;
  return mutex;
}

DebugSink& Sink() {
  static DebugSink sink;
  return sink;
}

}  // namespace

void DebugOutput(const std::string& text) {
  std::lock_guard lock(SinkMutex());
  // The listener runs under the lock, so calling DebugOutput or SetDebugSink from inside it would
  // deadlock.
  if (Sink()) Sink()(text);
}

DebugSink SetDebugSink(DebugSink sink) {
  std::lock_guard lock(SinkMutex());
  DebugSink previous = std::move(Sink());
  Sink() = std::move(sink);
  return previous;
}

}  // namespace platform
