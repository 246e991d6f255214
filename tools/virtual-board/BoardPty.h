#pragma once
// The board's end of a pseudo-terminal. The board keeps a descriptor of the bench's end open as well, so that
// the bench can close and reopen its port (or die) without the pair falling apart under the board.
#include <optional>
#include <string>

#include "platform/FileDescriptor.h"

class BoardPty {
 public:
  // Nothing on failure, with an errno value in `error`.
  static std::optional<BoardPty> Open(int& error);

  int master() const { return master_.get(); }
  const std::string& path() const { return path_; }

  // Ends the exclusive mode a bench left set when it was killed before it could clear it, so the next bench can
  // open the port again.
  void ClearExclusiveMode() const;

 private:
  BoardPty(platform::FileDescriptor master, platform::FileDescriptor slave, std::string path)
      : master_(std::move(master)), slave_(std::move(slave)), path_(std::move(path)) {}

  platform::FileDescriptor master_;
  platform::FileDescriptor slave_;
  std::string path_;
};
