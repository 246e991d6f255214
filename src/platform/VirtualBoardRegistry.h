#pragma once
// Virtual boards make themselves known to the device source by a small file in the runtime directory:
// `<any name>.port`, holding UTF-8 lines `name=<board name>`, `path=<pty path>` and `pid=<process id>`.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct VirtualBoard {
  std::string name;  // e.g. "Virtual Arduino Uno"
  std::string path;  // the pty the bench opens, e.g. "/dev/pts/3"
  std::int64_t pid = 0;
};

// $XDG_RUNTIME_DIR/serial-testbench/ports, else /tmp/serial-testbench-<uid>/ports.
std::string VirtualBoardDirectory();

// The boards registered in `directory`, ordered by file name, leaving out those whose process is gone or whose
// path is not a character device. Only a directory and files owned by this user are believed. False when the
// directory exists but cannot be read; a missing directory holds no boards.
bool ReadVirtualBoards(const std::string& directory, std::vector<VirtualBoard>& out);

// One board's registration, removed when the object goes.
class VirtualBoardRegistration {
 public:
  // Creates `directory` (0700, with its parent) if needed, removes the registrations of boards whose process
  // is gone, and writes the file atomically. Nothing on failure, with an errno value in `error`.
  static std::unique_ptr<VirtualBoardRegistration> Create(const std::string& directory, const VirtualBoard& board,
                                                          int& error);
  ~VirtualBoardRegistration();
  VirtualBoardRegistration(const VirtualBoardRegistration&) = delete;
  VirtualBoardRegistration& operator=(const VirtualBoardRegistration&) = delete;

  const std::string& file() const { return file_; }

 private:
  explicit VirtualBoardRegistration(std::string file) : file_(std::move(file)) {}
  std::string file_;
};

}  // namespace platform
