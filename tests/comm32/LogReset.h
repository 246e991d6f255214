#pragma once
// Tests start and end with no comms log open; a close with nothing open raises, which is fine here.
#include "Comm32/CommsLog.h"

inline void CloseLogIfOpen() {
  try {
    CloseLogFile();
  } catch (const EInOutError&) {
  }
}
