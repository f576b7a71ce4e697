#pragma once

// Test support: a fresh directory per test, and whole-file helpers.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cassdec::test {

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path);

struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string Path(const std::string& name) const { return (Root / name).string(); }
  void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  std::vector<std::uint8_t> Read(const std::string& name) const;
  // The names of all entries below the root, sorted, directories included.
  std::vector<std::string> List() const;

  std::filesystem::path Root;
};

}  // namespace cassdec::test
