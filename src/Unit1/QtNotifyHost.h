#pragma once
// Notification windows on a Qt thread: each is a small QObject that receives its messages as posted events and
// hands them to the window procedure on the thread that made it. Posting never waits.
//
// Every window shares a little state with its receiver: a lock and the receiver's address. Destroying the
// window (or the receiver, or the host) detaches it under that lock, so a later post is refused and events
// still queued are dropped; each event owns its message, so a dropped message frees its block.
#include <memory>

#include <QObject>

#include "platform/NotifyWindow.h"

class QtNotifyHost final : public QObject, public platform::NotifyWindowHost {
  Q_OBJECT

 public:
  explicit QtNotifyHost(QObject* parent = nullptr);
  ~QtNotifyHost() override;

  std::shared_ptr<platform::NotifyWindow> CreateNotifyWindow(platform::WindowProc proc) override;
};
