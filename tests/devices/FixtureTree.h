#pragma once
// A temporary directory tree for one test, removed with everything in it when the test ends.
#include <string>

class FixtureTree {
 public:
  FixtureTree();
  ~FixtureTree();
  FixtureTree(const FixtureTree&) = delete;
  FixtureTree& operator=(const FixtureTree&) = delete;

  const std::string& root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

  // Each makes the missing directories above what it creates.
  void Directory(const std::string& relative) const;
  void File(const std::string& relative, const std::string& text) const;
  void Link(const std::string& relative, const std::string& target) const;

 private:
  std::string root_;
};
