/*
 * Checks the wording of I/O failures and of messages that carry a path, calling nothing that
 * prints or exits.
 */
#include "host/console.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace cassdec {
namespace {

TEST(IoFailureText, NamesTheFailureByItsMeaning) {
  // Statuses are either the program's own codes or errno values, and both kinds can share a text.
  // The numbers in the last two cases come from the macros because errno values differ between
  // hosts.
  std::vector<std::pair<IoStatus, std::string>> cases = {
      {IoShortRead, "Read beyond end of file"},
      {IoShortWrite, "Disk full"},
      {IoOutOfMemory, "Out of memory"},
      {ENOSPC, "Disk full"},
      {ENOENT, "File not found"},
      {ENAMETOOLONG, "Invalid filename"},
      {ENOTDIR, "Invalid filename"},
      {EMFILE, "Too many open files"},
      {ENFILE, "Too many open files"},
      {EACCES, "File access denied"},
      {EPERM, "File access denied"},
      {EROFS, "File access denied"},
      {EPIPE, "I/O error " + std::to_string(EPIPE)},
      {EIO, "I/O error " + std::to_string(EIO)},
  };
#ifdef EDQUOT
  // Added only where the host defines the macro.
  cases.emplace_back(EDQUOT, "Disk full");
#endif
#ifdef ELOOP
  cases.emplace_back(ELOOP, "Invalid filename");
#endif
  for (const auto& [status, text] : cases) EXPECT_EQ(IoFailureText(status), text) << status;
}

TEST(WithPath, SubstitutesThePathByteForByte) {
  EXPECT_EQ(WithPath("File %s not found", "a b/%s\\x.wav"), "File a b/%s\\x.wav not found");
  EXPECT_EQ(WithPath("Unable to open %s for writing", ""), "Unable to open  for writing");
}

}  // namespace
}  // namespace cassdec
