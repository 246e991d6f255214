#pragma once
// What the serial port tests share: a port opened on a fresh pty, and records with their events.
#include <gtest/gtest.h>

#include <memory>

#include "support/PtyPair.h"
#include "platform/ErrorCodes.h"
#include "platform/Event.h"
#include "platform/SerialPort.h"

namespace testbench {

// Long enough never to fire on a loaded machine; only a guard against hangs.
inline constexpr std::uint32_t kHangGuardMs = 10'000;

struct Operation {
  std::unique_ptr<platform::Event> event = platform::Event::Create(true);
  platform::IoRecord record;
  Operation() { record.event = event.get(); }
  bool Finished(std::uint32_t timeoutMs = kHangGuardMs) {
    return platform::WaitForOne(*event, timeoutMs) == platform::kWaitObject0;
  }
};

class PortOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    port = platform::OpenSerialPort(pty.slavePath());
    ASSERT_NE(port, nullptr) << "last error " << platform::LastError();
  }

  // Starts a read that must stay pending.
  void StartPendingRead(Operation& op, std::uint8_t* buffer, std::uint32_t size) {
    std::uint32_t n = 0;
    ASSERT_FALSE(port->Read(op.record, buffer, size, &n));
    ASSERT_EQ(platform::LastError(), platform::kErrorPending);
  }

  PtyPair pty;
  std::unique_ptr<platform::SerialPort> port;
};

}  // namespace testbench
