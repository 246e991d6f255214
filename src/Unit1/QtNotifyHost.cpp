#include "Unit1/QtNotifyHost.h"

#include <mutex>

#include <QCoreApplication>
#include <QEvent>

namespace {

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class MessageEvent final : public QEvent {
 public:
  explicit MessageEvent(platform::Message message) : QEvent(kMessageEvent), message_(std::move(message)) {}
  platform::Message& message() { return message_; }

 private:
  platform::Message message_;
};

class MessageReceiver;

struct SharedState {
  std::mutex lock;
  MessageReceiver* receiver = nullptr;  // nullptr once detached
};

// Lives on the owner's thread as a child of the host, so whatever is left is freed with the host.
class MessageReceiver final : public QObject {
 public:
  MessageReceiver(std::shared_ptr<SharedState> state, platform::WindowProc proc, QObject* parent)
      : QObject(parent), state_(std::move(state)), proc_(std::move(proc)) {}

  ~MessageReceiver() override {
    std::lock_guard guard(state_->lock);
    if (state_->receiver == this) state_->receiver = nullptr;
    // ~QObject then deletes the events still queued for this object, freeing their blocks.
  }

  bool event(QEvent* e) override {
    if (e->type() != kMessageEvent) return QObject::event(e);
    if (Attached()) proc_(static_cast<MessageEvent*>(e)->message());
    return true;
  }

 private:
  bool Attached() {
    std::lock_guard guard(state_->lock);
    return state_->receiver == this;
  }

  std::shared_ptr<SharedState> state_;
  platform::WindowProc proc_;
};

class QtNotifyWindow final : public platform::NotifyWindow {
 public:
  explicit QtNotifyWindow(std::shared_ptr<SharedState> state) : state_(std::move(state)) {}

  ~QtNotifyWindow() override {
    std::lock_guard guard(state_->lock);
    if (state_->receiver == nullptr) return;
    // deleteLater, not delete: this may run inside the receiver's own dispatch (a handler that closes the
    // port) or on another thread. Until then the detached receiver drops what reaches it.
    state_->receiver->deleteLater();
    state_->receiver = nullptr;
  }

  bool Post(platform::Message message) override {
    std::lock_guard guard(state_->lock);
    if (state_->receiver == nullptr) return false;
    QCoreApplication::postEvent(state_->receiver, std::make_unique<MessageEvent>(std::move(message)).release());
    return true;
  }

 private:
  std::shared_ptr<SharedState> state_;
};

}  // namespace

QtNotifyHost::QtNotifyHost(QObject* parent) : QObject(parent) {}

// The receivers are children: ~QObject deletes them, and each detaches itself as it goes.
QtNotifyHost::~QtNotifyHost() = default;

std::shared_ptr<platform::NotifyWindow> QtNotifyHost::CreateNotifyWindow(platform::WindowProc proc) {
  auto state = std::make_shared<SharedState>();
  auto* receiver = new MessageReceiver(state, std::move(proc), this);  // owned by this host as its child
  state->receiver = receiver;
  return std::make_shared<QtNotifyWindow>(std::move(state));
}
