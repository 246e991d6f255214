/*
 * Turns two snapshots of the driver's counters into an error word.
 */
#include "platform/LineErrorCounters.h"

#include "platform/SerialPort.h"

namespace platform {

std::uint32_t ErrorWordBetween(const LineErrorCounters& before, const LineErrorCounters& after) {
  // Only a change counts, not its direction: frame going from 3 to 5, or a reset back to 0, both
  // give kLineFrame.
  std::uint32_t word = 0;
  if (after.frame != before.frame) word |= kLineFrame;
  if (after.overrun != before.overrun) word |= kLineOverrun;
  if (after.parity != before.parity) word |= kLineParity;
  if (after.brk != before.brk) word |= kLineBreak;
  if (after.bufferOverrun != before.bufferOverrun) word |= kLineRxOverflow;
  return word;
}

}  // namespace platform
