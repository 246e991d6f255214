#include "Comm32/Comm32.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <span>

#include "Comm32/CommsLog.h"
#include "Comm32/ReadThread.h"
#include "Comm32/WriteThread.h"
#include "platform/Block.h"
#include "platform/ErrorCodes.h"

namespace {

constexpr char kAlreadyOpenText[] = "Порт уже открыт";
constexpr char kOpenFailedText[] = "Ошибка открытия порта";
constexpr char kReadThreadFailedText[] = "Unable to create Read thread";
constexpr char kWriteThreadFailedText[] = "Unable to create Write thread";
constexpr char kLineErrorTag[] = "Comm Event";
constexpr std::size_t kLineErrorTagLength = sizeof kLineErrorTag - 1;
constexpr std::uint32_t kThreadExitWaitMs = 100;

// Closes the log file that a failed opening created: the component stays closed, so no ClosePort will.
void CloseLogQuietly() {
  try {
    CloseLogFile();
  } catch (const EInOutError&) {
    // The opening's own failure is what the caller hears about.
  }
}

// Makes a link thread, hands it the start values and starts it; on failure logs why and raises.
template <typename Thread>
std::unique_ptr<Thread> StartLinkThread(platform::SerialPort* port, platform::Event* stop,
                                        const std::shared_ptr<platform::NotifyWindow>& window,
                                        const char* failureText) {
  std::unique_ptr<Thread> thread;
  try {
    thread = std::make_unique<Thread>();
  } catch (const std::bad_alloc&) {
    platform::SetLastError(ENOMEM);
  }
  if (thread) {
    thread->FCommFile = port;
    thread->FCloseEvent = stop;
    thread->FNotifyWindow = window;
    if (thread->Start()) return thread;
  }
  const platform::ErrorCode code = platform::LastError();
  thread.reset();
  LogLastError(code, failureText);
  throw ECommsError(failureText);
}

}  // namespace

TComm32::TComm32(platform::NotifyWindowHost& host) {
  SetLogFileName("");
  FNotifyWindow = host.CreateNotifyWindow([this](platform::Message& message) { WndProc(message); });
}

TComm32::~TComm32() {
  // Destroying the window first drops what the threads posted, so no message reaches a dying component.
  FNotifyWindow.reset();
  // The owner closes the port first. If it did not, the threads still use the port and the stop event, so
  // they are stopped before those go, rather than left running on released handles.
  if (!FCloseEvent) return;
  FCloseEvent->Set();
  FReadThread.reset();
  std::unique_ptr<TWriteThread> writer;
  {
    std::lock_guard lock(FWriteLock);
    writer = std::move(FWriteThread);
  }
}

void TComm32::SetCommsLogFileName(const std::string& name) {
  FCommsLogFileName = name;
  SetLogFileName(name);
}

TWriteThread* TComm32::WriteThread() const {
  std::lock_guard lock(FWriteLock);
  return FWriteThread.get();
}

bool TComm32::OpenPort() {
  if (FCommFile) throw ECommsError(kAlreadyOpenText);
  const bool logging = !FCommsLogFileName.empty();
  if (logging) OpenLogFile(FCommsLogFileName);

  FCommFile = FPortOpener ? FPortOpener(CommPort) : platform::OpenSerialPort(CommPort);
  if (!FCommFile) {
    if (logging) CloseLogQuietly();
    throw ECommsError(kOpenFailedText);
  }
  ConfigurePort();

  FCloseEvent = platform::Event::Create(false);
  if (!FCloseEvent) {
    LogLastError(platform::LastError(), "Unable to CreateEvent: ");
    FCommFile.reset();
    if (logging) CloseLogQuietly();
    return false;
  }

  FReadThread = StartLinkThread<TReadThread>(FCommFile.get(), FCloseEvent.get(), FNotifyWindow,
                                             kReadThreadFailedText);
  FReadThread->SetPriority(platform::ThreadPriority::Highest);

  auto writer = StartLinkThread<TWriteThread>(FCommFile.get(), FCloseEvent.get(), FNotifyWindow,
                                              kWriteThreadFailedText);
  writer->SetPriority(platform::ThreadPriority::AboveNormal);
  std::lock_guard lock(FWriteLock);
  FWriteThread = std::move(writer);
  return true;
}

void TComm32::ConfigurePort() {
  // A negative interval wraps to "return at once", as the system's own time-out field would take it.
  FCommFile->SetReadInterval(static_cast<std::uint32_t>(ReadInterval));
  platform::LineSettings settings;
  FCommFile->GetLineSettings(settings);
  settings.baudRate = BaudRate;
  settings.byteSize = static_cast<std::uint8_t>(Bits & 0xFFu);
  settings.stopBits = 0;  // one stop bit, whatever StopBits holds
  FCommFile->SetLineSettings(settings);
}

void TComm32::ClosePort() {
  if (!FCommFile) return;
  LogMessage("Stopping the Comm");
  StopReadThread();
  StopWriteThread();
  FCloseEvent.reset();
  FCommFile.reset();
  if (!FCommsLogFileName.empty()) CloseLogFile();
}

void TComm32::StopReadThread() {
  if (!FReadThread) return;
  LogMessage("Closing Read Thread ");
  FCloseEvent->Set();
  FCommFile->Purge(platform::kPurgeRxAbort | platform::kPurgeRxClear);
  if (!FReadThread->WaitFor(kThreadExitWaitMs)) LogMessage("Read thread not exiting.  Terminating it.");
  FReadThread.reset();  // waits for the thread to end
}

void TComm32::StopWriteThread() {
  if (!WriteThread()) return;
  LogMessage("Closing Write Thread");
  FCloseEvent->Set();
  FCommFile->Purge(platform::kPurgeTxAbort | platform::kPurgeTxClear);
  if (!WriteThread()->WaitFor(kThreadExitWaitMs)) LogMessage("Write thread not exiting.  Terminating it.");
  std::unique_ptr<TWriteThread> writer;
  {
    std::lock_guard lock(FWriteLock);
    writer = std::move(FWriteThread);
  }
  writer.reset();  // waits for the thread to end, outside the lock so WriteData never waits on it
}

bool TComm32::WriteData(const void* buffer, std::uint16_t count) {
  std::lock_guard lock(FWriteLock);
  if (!FWriteThread) {
    LogMessage("Write thread not created");
    return false;
  }
  std::optional<platform::Block> copy =
      platform::Block::CopyWithTerminator({static_cast<const std::uint8_t*>(buffer), count});
  if (!copy) {
    LogLastError(ENOMEM, "LocalAlloc: ");
    return false;
  }
  // A refused request takes its copy with it, so nothing is left behind.
  if (!FWriteThread->Queue().Post({WM_COMMWRITE, count, std::move(*copy)})) {
    LogMessage("Failed to Post to Write thread. ");
    return false;
  }
  return true;
}

void TComm32::WndProc(platform::Message& message) {
  switch (message.message) {
    case WM_COMMDATA: {
      // The block goes when this case ends, whatever the handler does.
      const platform::Block block = std::move(message.block);
      const auto count = static_cast<std::uint16_t>(message.wParam & 0xFFFFu);
      // A block always holds its bytes and a zero byte after them; anything shorter is not read past its end.
      if (block.size() > count) ReceiveData(block.data(), count);
      break;
    }
    case WM_COMMHANGUP:
      RequestHangup();
      break;
    default:
      break;
  }
}

void TComm32::ReceiveData(const std::uint8_t* buffer, std::uint16_t count) {
  // Line errors arrive as text beginning with the tag; they are not data.
  const auto* text = reinterpret_cast<const char*>(buffer);
  if (strnlen(text, kLineErrorTagLength) == kLineErrorTagLength &&
      std::memcmp(text, kLineErrorTag, kLineErrorTagLength) == 0) {
    return;
  }
  if (FOnReceiveData) FOnReceiveData(this, buffer, count);
}

void TComm32::RequestHangup() {
  if (FOnRequestHangup) FOnRequestHangup(this);
}
