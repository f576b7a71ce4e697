#include "app/run.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "app/image_file.h"
#include "app/wav_file.h"
#include "front/pass_choice.h"
#include "host/console.h"
#include "tape/decode_recording.h"

namespace cassdec {

namespace {

// The note for a run given more than one argument: it names none of them,
// so nothing the user typed reaches the terminal.
void NoteIgnoredArguments(int ignored) {
  std::string line =
      "cassdec: converts one recording per run: it took the first argument and ignored " +
      std::to_string(ignored) + (ignored == 1 ? " other" : " others") +
      "; to convert many, run it once per file in a shell loop "
      "(for f in *.wav; do cassdec \"$f\"; done), or inspect many at once with cassinfo FILE...";
  line += LineTerminator;
  WriteStandard(StandardStream::Error, line);  // a note only: the run goes on whatever became of it
}

}  // namespace

int RunConversion(int argc, char** argv) {
  PrepareHost();
  if (!ChooseCyclePass(std::getenv("CASSDEC_PASS"))) {
    std::string note = "cassdec: CASSDEC_PASS names no cycle pass; the best one runs";
    note += LineTerminator;
    WriteStandard(StandardStream::Error, note);
  }
  if (argc < 2) {
    PrintLine("Usage: cassdec file.wav");
    PrintLine("");
    return 1;
  }
  if (argc > 2) NoteIgnoredArguments(argc - 2);
  const std::string input = argv[1];
  LoadedRecording recording = LoadWavRecording(input);
  const auto bits = std::make_unique_for_overwrite<BitStream>();
  const auto image = std::make_unique_for_overwrite<TapeImage>();
  const TapeText text = StandardOutputIsTerminal() ? TapeText::MaskControls : TapeText::Raw;
  if (Failure failure = DecodeRecording(std::move(recording.Samples), *bits, *image, text, PrintLine)) {
    Fail(RefusalLine(RefusalOf(*failure), ShownPath(input)));
  }
  WriteImageFile(input, *recording.Directory, recording.Identity, *image);
  return 0;
}

}  // namespace cassdec
