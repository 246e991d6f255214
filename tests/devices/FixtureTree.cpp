/*
 * Defines FixtureTree's members. The constructor makes a new directory under the system temporary
 * directory, and the destructor deletes it with everything inside. Directory, File and Link first
 * create any missing parent directories.
 */
#include "FixtureTree.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

FixtureTree::FixtureTree() {
  std::string pattern = (fs::temp_directory_path() / "devices-test-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp fills in the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
  // pattern.
  if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = buffer.data();
}

FixtureTree::~FixtureTree() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(root_, ignored);
}

void FixtureTree::Directory(const std::string& relative) const { fs::create_directories(Path(relative)); }

void FixtureTree::File(const std::string& relative, const std::string& text) const {
  fs::create_directories(fs::path(Path(relative)).parent_path());
  std::ofstream(Path(relative), std::ios::binary) << text;
}

void FixtureTree::Link(const std::string& relative, const std::string& target) const {
  fs::create_directories(fs::path(Path(relative)).parent_path());
  fs::create_symlink(target, Path(relative));
}
