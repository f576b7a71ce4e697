/*
 * Runs one conversion in a fixed order: prepare the host, load the recording, decode its samples
 * into bits and an image, then write the image. A failed decode ends the run before the write.
 */
#include "app/run.h"

#include <memory>
#include <string>
#include <utility>

#include "app/image_file.h"
#include "app/wav_file.h"
#include "host/console.h"
#include "tape/decode_recording.h"

namespace cassdec {

int RunConversion(int argc, char** argv) {
  PrepareHost();
  if (argc < 2) {
    PrintLine("Usage: cassdec file.wav");
    PrintLine("");
    return 1;
  }
  const std::string input = argv[1];
  LoadedRecording recording = LoadWavRecording(input);
  const auto bits = std::make_unique_for_overwrite<BitStream>();
  const auto image = std::make_unique_for_overwrite<TapeImage>();
  const TapeText text = StandardOutputIsTerminal() ? TapeText::MaskControls : TapeText::Raw;
  // Moves out the samples alone; the write below still needs the recording's directory and
  // identity.
  if (Failure failure = DecodeRecording(std::move(recording.Samples), *bits, *image, text, PrintLine)) {
    Fail(RefusalLine(RefusalOf(*failure), ShownPath(input)));
  }
  WriteImageFile(input, *recording.Directory, recording.Identity, *image);
  return 0;
}

}  // namespace cassdec
