// cassrepair: a developer's tool that runs the repair search on one
// recording and writes what it rendered, for measuring the search and its
// figures. It judges by the decoder's own result only; it is not installed.
//
//   cassrepair IN OUT.wav

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <vector>

#include "repair/search.h"
#include "repair/sox_command.h"

// Exits with 2 for a wrong argument count, 1 when reading, opening, searching or writing fails,
// and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: cassrepair IN OUT.wav\n";
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  // The file is opened at its end, so tellg gives its size. If opening failed it gives -1, taken
  // here as 0, and the single check after the read catches that failure too. An empty file passes
  // the check and reaches OpenAudio with no bytes.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) {
    std::cerr << "cassrepair: cannot read " << argv[1] << "\n";
    return 1;
  }
  cassdec::repair::OpenedAudio opened = cassdec::repair::OpenAudio(bytes);
  // Has to come before the two uses of *opened.Audio below.
  if (opened.Audio == nullptr) {
    std::cerr << "cassrepair: " << argv[1] << ": " << opened.Error << "\n";
    return 1;
  }
  const cassdec::repair::AudioFormat& format = FormatOf(*opened.Audio);
  const cassdec::repair::Repair r =
      cassdec::repair::FindRepair(*opened.Audio, cassdec::repair::JudgeByDecoding);
  if (!r.Error.empty()) {
    std::cerr << "cassrepair: " << argv[1] << ": " << r.Error << "\n";
    return 1;
  }
  // Opened only after the search has succeeded, so a failed search leaves an existing output file
  // alone.
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(r.Wav.data()), static_cast<std::streamsize>(r.Wav.size()));
  // Closing flushes the last bytes, so a full disk may show only now.
  out.close();
  if (!out) {
    std::cerr << "cassrepair: cannot write " << argv[2] << "\n";
    return 1;
  }
  // The time covers reading, search and writing.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << format.Description << ", " << format.Channels << " channels, " << format.Rate << " Hz\n";
  for (const std::string& step : DescribeSteps(r.Steps, format.Channels)) std::cout << "  " << step << "\n";
  for (const std::string& command : cassdec::repair::SoxCommand(r.Steps, format.Channels, argv[1], argv[2])) {
    std::cout << command << "\n";
  }
  // printf and cout keep their order here because their default synchronisation is left on.
  std::printf("decoder's judgement %d (0 fails, 1 suspect, 2 no fault seen), length met %d, doubtful %lld\n",
              static_cast<int>(r.Score.Verdict), r.Score.MeetsLength ? 1 : 0,
              static_cast<long long>(r.Score.Doubtful));
  std::printf("%d candidates on the first part, %.3f s in all\n", r.Tried, seconds);
  return 0;
}
