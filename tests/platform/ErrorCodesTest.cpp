/*
 * Checks the error-code layer. FromErrno folds errno values that mean the device has gone into
 * kErrorPortClosed and passes the others through. LayerErrorText has text only for the layer's own
 * codes. The last error is kept separately for each thread.
 */
#include "platform/ErrorCodes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace platform {
namespace {

TEST(FromErrno, DeviceGoneBecomesPortClosedOthersPassThrough) {
  struct Case {
    int err;
    ErrorCode expected;
  };
  for (const Case& c : {Case{EIO, kErrorPortClosed}, Case{ENXIO, kErrorPortClosed}, Case{ENODEV, kErrorPortClosed},
                        Case{EACCES, static_cast<ErrorCode>(EACCES)}, Case{EBUSY, static_cast<ErrorCode>(EBUSY)},
                        Case{ENOENT, static_cast<ErrorCode>(ENOENT)}, Case{-1, static_cast<ErrorCode>(EINVAL)}}) {
    EXPECT_EQ(FromErrno(c.err), c.expected) << "errno " << c.err;
  }
}

TEST(LayerErrorText, NamesTheLayerCodesOnly) {
  for (ErrorCode code : {kErrorPortClosed, kErrorAborted, kErrorIncomplete, kErrorPending}) {
    ASSERT_NE(LayerErrorText(code), nullptr) << code;
    EXPECT_STRNE(LayerErrorText(code), "") << code;
  }
  for (ErrorCode code : {kErrorSuccess, static_cast<ErrorCode>(EACCES), static_cast<ErrorCode>(ENOENT)}) {
    EXPECT_EQ(LayerErrorText(code), nullptr) << code;
  }
}

TEST(LastError, BelongsToTheCallingThread) {
  SetLastError(kErrorPending);
  ErrorCode seenElsewhere = 1;
  // The new thread starts at success, and its own SetLastError must not reach the main thread's
  // value.
  std::thread([&] { seenElsewhere = LastError(); SetLastError(kErrorAborted); }).join();
  EXPECT_EQ(seenElsewhere, kErrorSuccess);
  EXPECT_EQ(LastError(), kErrorPending);
}

}  // namespace
}  // namespace platform
