#pragma once
// TComm32: the serial port component. Its owner sets the line parameters and the port name, opens the port,
// hands bytes to WriteData, receives bytes through OnReceiveData on its own thread and closes the port.
// Behind it run a reader and a writer thread, made anew at every opening.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "Comm32/CommMessages.h"
#include "platform/Event.h"
#include "platform/NotifyWindow.h"
#include "platform/SerialPort.h"

class TReadThread;
class TWriteThread;
class TComm32;

// Sender, the received bytes (valid only during the call) and their count.
using TReceiveDataEvent = std::function<void(TComm32* sender, const std::uint8_t* buffer, std::uint16_t length)>;
using TNotifyEvent = std::function<void(TComm32* sender)>;

// The component's own failure, carrying its message text (UTF-8).
class ECommsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How the component opens a port; tests substitute a scripted port.
using PortOpener = std::function<std::unique_ptr<platform::SerialPort>(const std::string& name)>;

class TComm32 {
 public:
  // The notification window is made on the calling thread, through `host`; that thread dispatches its messages.
  // Switches the program's comms log off until a log file name is set again.
  explicit TComm32(platform::NotifyWindowHost& host);
  // The owner calls ClosePort first. A component destroyed while open still stops its threads before its
  // handles go, but logs nothing and leaves the log file alone.
  ~TComm32();
  TComm32(const TComm32&) = delete;
  TComm32& operator=(const TComm32&) = delete;

  bool OpenPort();
  void ClosePort();
  bool WriteData(const void* buffer, std::uint16_t count);

  // Properties.
  std::uint32_t BaudRate = 0;
  std::uint32_t Bits = 0;
  std::uint32_t StopBits = 0;  // stored, never applied: the port always gets one stop bit
  std::string CommPort = "COM2";
  std::int32_t ReadInterval = 25;

  const std::string& CommsLogFileName() const { return FCommsLogFileName; }
  void SetCommsLogFileName(const std::string& name);
  const TReceiveDataEvent& OnReceiveData() const { return FOnReceiveData; }
  void SetOnReceiveData(TReceiveDataEvent handler) { FOnReceiveData = std::move(handler); }
  const TNotifyEvent& OnRequestHangup() const { return FOnRequestHangup; }
  void SetOnRequestHangup(TNotifyEvent handler) { FOnRequestHangup = std::move(handler); }

  bool IsOpen() const { return FCommFile != nullptr; }
  void SetPortOpener(PortOpener opener) { FPortOpener = std::move(opener); }

  // For tests and diagnostics: the running threads, or nullptr.
  TReadThread* ReadThread() const { return FReadThread.get(); }
  TWriteThread* WriteThread() const;

 private:
  // Read interval and line settings; the port keeps whatever it accepts.
  void ConfigurePort();
  void StopReadThread();
  void StopWriteThread();
  void WndProc(platform::Message& message);
  void ReceiveData(const std::uint8_t* buffer, std::uint16_t count);
  void RequestHangup();

  std::unique_ptr<TReadThread> FReadThread;
  std::unique_ptr<TWriteThread> FWriteThread;  // guarded by FWriteLock between WriteData and StopWriteThread
  mutable std::mutex FWriteLock;
  std::string FCommsLogFileName;
  std::unique_ptr<platform::Event> FCloseEvent;
  TReceiveDataEvent FOnReceiveData;
  TNotifyEvent FOnRequestHangup;
  std::shared_ptr<platform::NotifyWindow> FNotifyWindow;
  std::unique_ptr<platform::SerialPort> FCommFile;
  PortOpener FPortOpener;
};
