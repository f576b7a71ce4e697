#pragma once

// Test support: a fresh directory per test, and whole-file helpers.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cassdec::test {

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path);

// A fresh directory that every user may enter and write, so that a child run
// without privileges can work there; removed with all it holds.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string Path(const std::string& name) const { return (Root / name).string(); }
  // Files and directories get the modes given, whatever the umask.
  void Write(const std::string& name, const std::vector<std::uint8_t>& bytes,
             std::filesystem::perms mode = std::filesystem::perms(0644)) const;
  void MakeDirectory(const std::string& name,
                     std::filesystem::perms mode = std::filesystem::perms(0755)) const;
  std::vector<std::uint8_t> Read(const std::string& name) const;
  // The names of all entries below the root, sorted, directories included.
  std::vector<std::string> List() const;

  std::filesystem::path Root;
};

}  // namespace cassdec::test
