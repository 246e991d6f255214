/*
 * Posts a hang-up request, only when a notification window is set.
 */
#include "Comm32/LinkThread.h"

#include "Comm32/CommMessages.h"

void TLinkThread::PostHangupRequest() {
  if (FNotifyWindow) {
    FNotifyWindow->Post(platform::Message{WM_COMMHANGUP, 0, {}});
  }
}
