/*
 * A test-owned temporary directory tree. The constructor creates a unique root with mkdtemp and
 * throws runtime_error if it cannot. Every path is the root joined to a relative path, and the
 * destructor removes the whole tree, ignoring errors. Copying is deleted so that two objects never
 * remove the same tree.
 */
#pragma once
// A temporary directory tree for one test, removed with everything in it when the test ends.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

class FixtureTree {
 public:
  FixtureTree();
  ~FixtureTree();
  FixtureTree(const FixtureTree&) = delete;
  FixtureTree& operator=(const FixtureTree&) = delete;

  const std::string& root() const { return root_; }
  // The relative path is appended unchecked, so "a/b" gives root + "/a/b".
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

  // Each makes the missing directories above what it creates.
  void Directory(const std::string& relative) const;
  void File(const std::string& relative, const std::string& text) const;
  void Link(const std::string& relative, const std::string& target) const;

 private:
  std::string root_;
};

inline FixtureTree::FixtureTree() {
  std::string pattern = (std::filesystem::temp_directory_path() / "devices-test-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // The vector gives mkdtemp a writable, NUL-terminated buffer, since it rewrites the XXXXXX in
  // place.
  if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = buffer.data();
}

inline FixtureTree::~FixtureTree() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

inline void FixtureTree::Directory(const std::string& relative) const { std::filesystem::create_directories(Path(relative)); }

inline void FixtureTree::File(const std::string& relative, const std::string& text) const {
  std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
  // The temporary stream is closed at the end of the statement, so the file is complete when File
  // returns. The binary mode writes the text byte for byte, and any existing file is overwritten.
  std::ofstream(Path(relative), std::ios::binary) << text;
}

inline void FixtureTree::Link(const std::string& relative, const std::string& target) const {
  std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
  // The target is stored as given, so a relative target resolves from the link's own directory.
  // create_symlink throws if something already exists at the link's path.
  std::filesystem::create_symlink(target, Path(relative));
}
