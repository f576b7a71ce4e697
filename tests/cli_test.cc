// The program run as a user runs it: arguments, input checks, console output.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "child.h"
#include "front/text.h"
#include "tapegen/tape.h"
#include "tapegen/wav.h"
#include "temp_dir.h"

namespace cassdec::test {
namespace {

using tapegen::Signal;

// Runs the built program as a child process in every test, with a fresh TempDir as its working
// directory, and compares the exit status and the exact output text with literals or with a second
// run. Inputs are synthesised by tapegen and written under relative names, so messages that echo a
// path can be matched whole. Bad arguments and unsuitable input are expected on standard output
// with status 1, while read and console write failures go to standard error with the program's
// name in front. Many tests also list the directory afterwards, because a refused run must leave
// no image behind.
const std::string Dashes = "--------------------------";

// Converts to an image of 512 bytes: the 256-byte header block followed by the 256 body bytes.
// Tests that check for 512 depend on this body length.
std::vector<std::uint8_t> SmallTape() {
  return tapegen::TapeWav(
      {.Header = tapegen::HeaderBlock('B', "SMALL"), .Body = std::vector<std::uint8_t>(256, 0x42)});
}

TEST(Cli, NoArgumentPrintsUsageAndABlankLine) {
  TempDir dir;
  const ChildResult run = RunCassdec(dir.Path(""), {});
  EXPECT_EQ(run.Stdout, "Usage: cassdec file.wav\n\n");
  EXPECT_EQ(run.Stderr, "");
  EXPECT_EQ(run.ExitStatus, 1);
}

// The message must echo the path exactly as typed, so the cases include a trailing slash, a space
// and a missing parent directory. A directory counts as not found even though its name ends in
// .wav.
TEST(Cli, InputMustBeAnExistingFile) {
  TempDir dir;
  std::filesystem::create_directory(dir.Root / "d.wav");
  for (const std::string path : {"nope.wav", "d.wav", "./d.wav/", "sub/x y.wav"}) {
    SCOPED_TRACE(path);
    const ChildResult run = RunCassdec(dir.Path(""), {path});
    EXPECT_EQ(run.Stdout, "File " + path + " not found\n");
    EXPECT_EQ(run.Stderr, "");
    EXPECT_EQ(run.ExitStatus, 1);
  }
  EXPECT_EQ(dir.List(), std::vector<std::string>{"d.wav"});
}

TEST(Cli, FurtherArgumentsAreIgnoredWithOneNoteOnStandardError) {
  const std::string note =
      "cassdec: converts one recording per run: it took the first argument and ignored %s; to convert many, "
      "run it once per file in a shell loop (for f in *.wav; do cassdec \"$f\"; done), or inspect many at "
      "once with cassinfo FILE...\n";
  // Ignored is the text put in place of %s in the note. It counts the arguments after the first,
  // so three arguments give "2 others" and two give "1 other".
  struct Case {
    std::vector<std::string> Args;
    std::string Ignored;
  };
  // Standard output, the exit status and the files are those of the first
  // argument alone; the note names no argument, whatever it holds.
  for (const Case& c :
       {Case{{"t.wav", "other.wav", "--help"}, "2 others"}, Case{{"t.wav", "\x1B]0;title\x07"}, "1 other"},
        Case{{"--help", "t.wav"}, "1 other"}, Case{{"f.wav", "t.wav"}, "1 other"}}) {
    SCOPED_TRACE(c.Args.front());
    // The same files go into both directories. The run with one argument in `alone` supplies the
    // expected output, so the cases need no literals of their own, even where the first argument
    // is refused, as the 48000 Hz f.wav is.
    TempDir alone, many;
    for (TempDir* dir : {&alone, &many}) {
      dir->Write("t.wav", SmallTape());
      dir->Write("f.wav", tapegen::WavFile(std::vector<std::uint8_t>(100, 0x80), {1, 48000, 8}));
    }
    const ChildResult expected = RunCassdec(alone.Path(""), {c.Args.front()});
    const ChildResult run = RunCassdec(many.Path(""), c.Args);
    EXPECT_EQ(run.Stdout, expected.Stdout);
    EXPECT_EQ(run.ExitStatus, expected.ExitStatus);
    EXPECT_EQ(expected.Stderr, "");
    // An exact match also proves that the escape sequence passed as a second argument never
    // reaches the terminal through the note.
    EXPECT_EQ(run.Stderr, Substitute(note, c.Ignored));
    EXPECT_EQ(many.List(), alone.List());
  }
}

// Each format differs from the accepted one in a single field: channels, then rate, then bits per
// sample. A check that skipped one of them would let its case through.
TEST(Cli, RejectsOtherFormats) {
  for (const tapegen::WavFormat format :
       {tapegen::WavFormat{2, 44100, 8}, tapegen::WavFormat{1, 22050, 8}, tapegen::WavFormat{1, 44100, 16}}) {
    SCOPED_TRACE(testing::Message() << format.Channels << " channels, " << format.Rate << " Hz, "
                                    << format.BitsPerSample << " bits");
    TempDir dir;
    dir.Write("t.wav", tapegen::WavFile(Signal().Cycles({16, 16}, 100).Samples, format));
    const ChildResult run = RunCassdec(dir.Path(""), {"t.wav"});
    EXPECT_EQ(run.Stdout, "Invalid WAV format: should be 44100 Hz, 8-bit, mono\n");
    EXPECT_EQ(run.Stderr, "");
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"t.wav"});
  }
}

TEST(Cli, FileShorterThanAHeaderIsAReadFailure) {
  // 43 is one byte short of the 44-byte header, so it pins the boundary from below; the
  // header-only test that follows has the full header and gets past this failure.
  for (const std::size_t size : {0u, 20u, 43u}) {
    SCOPED_TRACE(size);
    TempDir dir;
    std::vector<std::uint8_t> file = SmallTape();
    file.resize(size);
    dir.Write("s.wav", file);
    const ChildResult run = RunCassdec(dir.Path(""), {"s.wav"});
    EXPECT_EQ(run.Stdout, "");
    EXPECT_EQ(run.Stderr, "cassdec: Read beyond end of file\n");
    EXPECT_EQ(run.ExitStatus, 1);
  }
}

TEST(Cli, HeaderOnlyFileHasNoBits) {
  TempDir dir;
  dir.Write("e.wav", tapegen::WavFile({}));
  const ChildResult run = RunCassdec(dir.Path(""), {"e.wav"});
  EXPECT_EQ(run.Stdout, "Header start byte not found\n");
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"e.wav"});
}

TEST(Cli, FileThatCannotBeOpened) {
  TempDir dir;
  // A socket exists and is no directory, but cannot be opened, even by root.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = dir.Path("sock.wav");
  // The path must be shorter than sun_path because copy() adds no terminator; the zero left by the
  // initialisation of `address` ends the string.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  dir.Write("locked.wav", SmallTape());
  std::filesystem::permissions(dir.Root / "locked.wav", std::filesystem::perms::none);

  for (const std::string name : {"sock.wav", "locked.wav"}) {
    SCOPED_TRACE(name);
    // Root would pass the permission check on locked.wav, so the child gives up that privilege.
    // With no permission bits set, the file's owner is refused as well.
    const ChildResult run = RunCassdec(dir.Path(""), {name}, {.Unprivileged = true});
    EXPECT_EQ(run.Stdout, "Unable to open " + name + " for reading\n");
    EXPECT_EQ(run.ExitStatus, 1);
  }
  close(fd);
}

TEST(Cli, APathThroughADirectoryThatMayOnlyBeSearchedConverts) {
  // "locked" lets everyone through but no one list it, as a home directory
  // of mode 0711 does for other users; its owner, too, may not list it here.
  TempDir dir;
  dir.MakeDirectory("locked");
  dir.MakeDirectory("locked/open", std::filesystem::perms::all);
  dir.Write("locked/open/t.wav", SmallTape(), std::filesystem::perms(0644));
  std::filesystem::permissions(dir.Root / "locked", std::filesystem::perms(0311));
  // The relative and the absolute path must both work, though opening either one passes through a
  // directory that cannot be listed.
  for (const std::string& path : {std::string("locked/open/t.wav"), dir.Path("locked/open/t.wav")}) {
    SCOPED_TRACE(path);
    const ChildResult run = RunCassdec(dir.Path(""), {path}, {.Unprivileged = true});
    EXPECT_EQ(run.ExitStatus, 0) << run.Stdout << run.Stderr;
    EXPECT_EQ(run.Stderr, "");
    std::filesystem::permissions(dir.Root / "locked", std::filesystem::perms(0755));
    EXPECT_EQ(dir.Read("locked/open/t.bin").size(), 512u);
    // The image is removed so that the second pass cannot succeed on a leftover from the first,
    // and mode 0311 is then set again so that both passes meet the same conditions.
    std::filesystem::remove(dir.Root / "locked/open/t.bin");
    std::filesystem::permissions(dir.Root / "locked", std::filesystem::perms(0311));
  }
  // A directory that may be written and searched but not listed: the image
  // is written there, though the directory cannot be flushed.
  dir.MakeDirectory("dropbox");
  dir.Write("dropbox/t.wav", SmallTape(), std::filesystem::perms(0644));
  std::filesystem::permissions(dir.Root / "dropbox", std::filesystem::perms(0333));
  const ChildResult run = RunCassdec(dir.Path(""), {"dropbox/t.wav"}, {.Unprivileged = true});
  EXPECT_EQ(run.ExitStatus, 0) << run.Stdout << run.Stderr;
  // The failed flush of the directory must stay silent: neither a warning nor a changed exit
  // status is accepted.
  EXPECT_EQ(run.Stderr, "");
  std::filesystem::permissions(dir.Root / "dropbox", std::filesystem::perms(0755));
  EXPECT_EQ(dir.Read("dropbox/t.bin").size(), 512u);
}

// Fails if the input is opened for writing as well as reading. Dropping root matters here, since
// root could open the file for writing despite its mode.
TEST(Cli, ReadOnlyInputConverts) {
  TempDir dir;
  dir.Write("t.wav", SmallTape());
  std::filesystem::permissions(dir.Root / "t.wav", std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::group_read |
                                                       std::filesystem::perms::others_read);
  const ChildResult run = RunCassdec(dir.Path(""), {"t.wav"}, {.Unprivileged = true});
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(dir.Read("t.bin").size(), 512u);
}

// The padding loop runs until bits 7, 15 and 23 of the sample count are clear, so that the three
// low size bytes are each below 128. A count of 40000 (0x9C40) has bit 15 set and would be padded
// up to 65536 (0x10000).
TEST(Cli, ExtraChunkBeforeTheDataIsReadAsSamples) {
  TempDir dir;
  // The chunk's bytes, and the data chunk's own header, are read as samples:
  // eight high samples in the chunk and the low bytes of "data" and its size
  // make one more short cycle before the leader. Dead-zone padding at the end
  // keeps every byte of the size low.
  Signal signal = tapegen::RenderTape(
      {.Header = tapegen::HeaderBlock('B', "SMALL"), .Body = std::vector<std::uint8_t>(256, 0x42)});
  while ((signal.Samples.size() & 0x808080) != 0) signal.Mid(1);
  std::vector<std::uint8_t> file = tapegen::WavFile(signal.Samples);
  const std::vector<std::uint8_t> chunk = {'L', 'I', 'S', 'T', 8,   0,   0,   0,
                                           200, 200, 200, 200, 200, 200, 200, 200};
  // Offset 36 is where the data chunk's header begins. The inserted chunk's 8-byte header takes
  // its place up to offset 44, so the eight 200s are the first bytes read as samples, followed by
  // the displaced data header.
  file.insert(file.begin() + 36, chunk.begin(), chunk.end());
  dir.Write("t.wav", file);
  const ChildResult run = RunCassdec(dir.Path(""), {"t.wav"});
  EXPECT_EQ(run.ExitStatus, 0);
  // The 46 characters are a newline, 26 dashes, another newline and the 18 of the program type
  // line.
  EXPECT_EQ(run.Stdout.substr(0, 46), "\n" + Dashes + "\nProgram type:   B\n");
  EXPECT_EQ(dir.Read("t.bin").size(), 512u);
}

TEST(Cli, FileTooLargeForItsSizeIsRefusedBeforeReading) {
  TempDir dir;
  dir.Write("huge.wav", SmallTape());
  // Extends the small tape to 2 GiB, one byte more than a signed 32-bit integer can hold. Where
  // the file system supports sparse files, the added part takes up no disk space.
  std::filesystem::resize_file(dir.Root / "huge.wav", std::uintmax_t{1} << 31);
  const ChildResult run = RunCassdec(dir.Path(""), {"huge.wav"});
  EXPECT_EQ(run.Stdout, "File huge.wav is too large\n");
  EXPECT_EQ(run.Stderr, "");
  EXPECT_EQ(run.ExitStatus, 1);
  // The peak is in kilobytes, so the bound is 512 MiB, a quarter of the file's size; reading the
  // whole file into memory would exceed it.
  EXPECT_LT(run.MaxResidentKb, 512 * 1024) << "the file was loaded";
}

TEST(Cli, ConsoleWriteFailuresAreReported) {
  struct Case {
    Stdout Output;
    std::string Stderr;
  };
  for (const Case& c :
       {Case{Stdout::DevFull, "cassdec: Disk full\n"}, Case{Stdout::ClosedPipe, "cassdec: I/O error 32\n"}}) {
    // Without arguments the usage text is what fails to be written; with t.wav it is the output of
    // a conversion.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"t.wav"}}) {
      SCOPED_TRACE(c.Stderr);
      TempDir dir;
      dir.Write("t.wav", SmallTape());
      const ChildResult run = RunCassdec(dir.Path(""), args, {.Output = c.Output});
      // Writing to a closed pipe raises SIGPIPE, which ends a process by default. The program must
      // instead survive to report error 32 (EPIPE) and exit with status 1.
      EXPECT_EQ(run.Signal, 0);
      EXPECT_EQ(run.ExitStatus, 1);
      EXPECT_EQ(run.Stderr, c.Stderr);
      // A conversion whose console output failed must not leave t.bin behind.
      EXPECT_EQ(dir.List(), std::vector<std::string>{"t.wav"});
    }
  }
}

TEST(Cli, RecordingLongerThanTheBitStreamIsCut) {
  TempDir dir;
  // The body alone is 66000 * 8 = 528000 bits, more than the 524288 that are kept, so the cut
  // falls inside the body.
  tapegen::Tape tape{.Header = tapegen::HeaderBlock('O', "LONG"),
                     .Body = std::vector<std::uint8_t>(66000, 0x55),
                     .BodyLayout = tapegen::Layout::Stream};
  dir.Write("t.wav", tapegen::TapeWav(tape));
  const ChildResult run = RunCassdec(dir.Path(""), {"t.wav"});
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(run.Stdout.substr(0, 53), "Recording too long: decoding stopped at 524288 bits\n\n");
  // The stream runs to ten bits before the end of what was kept.
  const std::vector<std::uint8_t> image = dir.Read("t.bin");
  // Counts the bits ahead of the body: 72 before the header block, 2048 for its 256 bytes and 72
  // more after it, 2192 in all.
  const std::size_t streamStart = 64 + 8 + 256 * 8 + 64 + 8;
  // The last bit used has index 524278, hence the 9. That leaves 524279 - 2192 = 522087 bits,
  // which round up to 65261 bytes, so the image has 65517 bytes. The last byte holds only seven
  // recorded bits and must still come out as 0x55.
  EXPECT_EQ(image.size(), 256 + (524288 - 9 - streamStart + 7) / 8);
  EXPECT_TRUE(std::all_of(image.begin() + 256, image.end(), [](std::uint8_t b) { return b == 0x55; }));
}

}  // namespace
}  // namespace cassdec::test
