/*
 * Loading either ends in a refusal, answered from the size, head and I/O status it left, or yields
 * samples for Analyse. The output check and slice forwarding go to Analyse as callbacks sharing
 * one FileContext, so its identity and directory must be filled in first.
 */
#include "info/inspect.h"

#include "front/admit.h"
#include "front/output_path.h"
#include "host/recording_file.h"
#include "host/replace_file.h"

namespace cassdec::info {

Inspection Inspect(const std::string& path, const Window& view, const SplitSink& split) {
  Inspection inspection;
  FileContext& file = inspection.File;
  LoadedRecording recording = LoadRecording(path, AdmitRecording, KeepHead::Yes, OnShrink::ReadZeros);
  // An empty Refused differs from both values, so admitted files pass too, as do those refused
  // after opening.
  if (recording.Refused != Refusal::NotFound && recording.Refused != Refusal::CannotOpen) {
    file.Read = recording.Identity;
    file.Directory = std::move(recording.Directory);
  }
  if (recording.Refused) {
    inspection.Analysis = RefusedFile(path, *recording.Refused, recording.Size, recording.Head, recording.Io);
    return inspection;
  }
  const OutputStage output = [&file, &path]() -> std::optional<Refusal> {
    if (SamplesShrank()) return std::nullopt;  // what was measured is not the file's: see below
    const std::string image = OutputPath(path, PathSeparators);
    file.Output = ProbePendingFile(*file.Directory, LastName(image, PathSeparators), *file.Read);
    return RefusalOf(Replacement{*file.Output});
  };
  SliceSink slices;
  // Wrapping an empty `split` would make `slices` look set, and calling it would throw.
  if (split)
    slices = [&split, &file](const Analysis& slice, const SliceFile& wav) { split(file, slice, wav); };
  Analysis measured = Analyse(std::move(recording.Samples), path, view, output, slices);
  // Asked again after Analyse, since the output stage's check cannot cover a shrink noticed later.
  inspection.Analysis = SamplesShrank() ? ShrunkFile(std::move(measured)) : std::move(measured);
  return inspection;
}

}  // namespace cassdec::info
