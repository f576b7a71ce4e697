// cassgen: writes a tape recording as a WAV file, from a body and a header.
//
//   cassgen [options] OUT.wav
//     --layout B|O|DATA   body layout (default B)
//     --type C            header type byte (default: the layout's letter)
//     --name NAME         program name, up to ten characters
//     --start N           program start for the header
//     --body FILE         the body's bytes, or
//     --body-size N       N pseudo-random body bytes
//     --tail-bits N       zero bits after the body (default 8)
//     --hiss-seconds S    dead-zone hiss appended after the tape
//     --cycles ZH,ZL,OH,OL  high and low samples of a 0 cycle and a 1 cycle
//     --sampled           sine-shaped cycles as a sampled tape has them, with
//     --amplitude A --drift D --jitter J --noise N --speed S --seed K
//                         (defaults 90, 0.3, 1, 1.5, 1, 1)
//     --dropout AT,SECONDS  faint noise in place of the signal there
//                         (default 8,8,16,16)
//     --habits SEED       draws the tape's habits from SEED (leaders, what lies
//                         between blocks and after the last, cycle shape and
//                         timing, level: see tapegen/habits.h) and prints
//                         them, one "name value" a line
//     --habit NAME=VALUE  sets one habit by hand (after the draw, if any); the
//                         names are those --habits prints
//     --image FILE        with habits, writes the image a perfect reading gives
//
// In the DATA layout the first 256 bytes of the body stand in the header's place.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "tapegen/habits.h"
#include "tapegen/sampled.h"
#include "tapegen/tape.h"
#include "tapegen/wav.h"

namespace {

int Usage() {
  std::cerr << "usage: cassgen [--layout B|O|DATA] [--type C] [--name NAME] [--start N]\n"
               "               [--body FILE | --body-size N] [--tail-bits N] [--hiss-seconds S]\n"
               "               [--cycles ZH,ZL,OH,OL] [--sampled] [--amplitude A] [--drift D]\n"
               "               [--jitter J] [--noise N] [--speed S] [--seed K]\n"
               "               [--dropout AT,SECONDS] [--habits SEED] [--habit NAME=VALUE]\n"
               "               [--image FILE] OUT.wav\n";
  return 2;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) std::cerr << "cassgen: cannot write " << path << "\n";
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  std::string layout = "B", type, name = "CASSGEN", bodyFile, out;
  long start = 0, bodySize = 0, tailBits = 8;
  double hissSeconds = 0;
  tapegen::CycleLengths lengths;
  bool sampled = false;
  tapegen::Sampling sampling;
  double dropoutAt = 0, dropoutSeconds = 0;
  bool habitsGiven = false;
  std::uint32_t habitsSeed = 0;
  std::vector<std::string> habitSettings;
  std::string imageFile;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      const bool hasValue = i + 1 < argc;
      if (arg == "--layout" && hasValue)
        layout = argv[++i];
      else if (arg == "--type" && hasValue)
        type = argv[++i];
      else if (arg == "--name" && hasValue)
        name = argv[++i];
      else if (arg == "--start" && hasValue)
        start = std::stol(argv[++i], nullptr, 0);
      else if (arg == "--body" && hasValue)
        bodyFile = argv[++i];
      else if (arg == "--body-size" && hasValue)
        bodySize = std::stol(argv[++i]);
      else if (arg == "--tail-bits" && hasValue)
        tailBits = std::stol(argv[++i]);
      else if (arg == "--hiss-seconds" && hasValue)
        hissSeconds = std::stod(argv[++i]);
      else if (arg == "--cycles" && hasValue) {
        int z0 = 0, z1 = 0, o0 = 0, o1 = 0;
        if (std::sscanf(argv[++i], "%d,%d,%d,%d", &z0, &z1, &o0, &o1) != 4) return Usage();
        lengths = {.One = {o0, o1}, .Zero = {z0, z1}};
      } else if (arg == "--sampled")
        sampled = true;
      else if (arg == "--amplitude" && hasValue)
        sampling.Amplitude = std::stod(argv[++i]);
      else if (arg == "--drift" && hasValue)
        sampling.Drift = std::stod(argv[++i]);
      else if (arg == "--jitter" && hasValue)
        sampling.Jitter = std::stod(argv[++i]);
      else if (arg == "--noise" && hasValue)
        sampling.Noise = std::stod(argv[++i]);
      else if (arg == "--speed" && hasValue)
        sampling.Speed = std::stod(argv[++i]);
      else if (arg == "--seed" && hasValue)
        sampling.Seed = static_cast<std::uint32_t>(std::stoul(argv[++i]));
      else if (arg == "--dropout" && hasValue) {
        if (std::sscanf(argv[++i], "%lf,%lf", &dropoutAt, &dropoutSeconds) != 2) return Usage();
      } else if (arg == "--habits" && hasValue) {
        habitsGiven = true;
        habitsSeed = static_cast<std::uint32_t>(std::stoul(argv[++i]));
      } else if (arg == "--habit" && hasValue) {
        habitSettings.emplace_back(argv[++i]);
      } else if (arg == "--image" && hasValue) {
        imageFile = argv[++i];
      } else if (out.empty() && arg[0] != '-')
        out = arg;
      else
        return Usage();
    }
  } catch (const std::exception&) {
    return Usage();
  }
  if (out.empty() || (layout != "B" && layout != "O" && layout != "DATA") || type.size() > 1) return Usage();

  std::vector<std::uint8_t> body;
  if (!bodyFile.empty()) {
    std::ifstream in(bodyFile, std::ios::binary);
    if (!in) {
      std::cerr << "cassgen: cannot read " << bodyFile << "\n";
      return 1;
    }
    body.assign(std::istreambuf_iterator<char>(in), {});
  } else {
    body = tapegen::PseudoRandomBytes(static_cast<std::size_t>(bodySize));
  }

  tapegen::Tape tape;
  tape.TailBits = static_cast<int>(tailBits);
  tape.Lengths = lengths;
  if (layout == "DATA") {
    tape.BodyLayout = tapegen::Layout::Data;
    body.resize(std::max<std::size_t>(body.size(), 256));
    tape.Header.assign(body.begin(), body.begin() + 256);
    tape.Body.assign(body.begin() + 256, body.end());
  } else {
    tape.BodyLayout = layout == "B" ? tapegen::Layout::Blocks : tapegen::Layout::Stream;
    const char letter = type.empty() ? layout[0] : type[0];
    tape.Header = tapegen::HeaderBlock(letter, name, static_cast<std::uint16_t>(start),
                                       static_cast<std::uint16_t>(body.size()));
    tape.Body = body;
  }
  const bool withHabits = habitsGiven || !habitSettings.empty();
  tapegen::Signal signal;
  if (withHabits) {
    tapegen::Habits habits =
        habitsGiven ? tapegen::DrawHabits(habitsSeed, tape.BodyLayout) : tapegen::Habits{};
    for (const std::string& setting : habitSettings) {
      const std::size_t equals = setting.find('=');
      if (equals == std::string::npos ||
          !tapegen::SetHabit(habits, setting.substr(0, equals), setting.substr(equals + 1))) {
        std::cerr << "cassgen: no such habit or value: " << setting << "\n";
        return 2;
      }
    }
    tapegen::HabitTape rendered = tapegen::RenderHabitTape(tape, habits);
    signal = std::move(rendered.Recording);
    std::cout << tapegen::HabitsText(habits);
    if (!imageFile.empty() && !WriteFile(imageFile, rendered.Image)) return 1;
  } else {
    signal = sampled ? tapegen::RenderSampledTape(tape, sampling) : tapegen::RenderTape(tape);
  }
  tapegen::Dropout(signal, static_cast<std::size_t>(dropoutAt * 44100),
                   static_cast<std::size_t>(dropoutSeconds * 44100));
  signal.Hiss(static_cast<std::int64_t>(hissSeconds * 44100));
  return WriteFile(out, tapegen::WavFile(signal.Samples)) ? 0 : 1;
}
