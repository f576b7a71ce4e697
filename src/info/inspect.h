#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "host/host.h"
#include "info/analysis.h"

namespace cassdec::info {

// What the command line keeps of the file beside its analysis: where it was
// found and which file was read, for the picture and the repair to be
// written beside it, and what cassdec's output stage would answer.
struct FileContext {
  std::optional<FileIdentity> Read;      // the file that was opened, if it was
  DirectoryHandle Directory;             // the directory it was opened in
  std::optional<PendingOutcome> Output;  // what creating the image would answer, where cassdec comes to it
};

struct Inspection {
  info::Analysis Analysis;
  FileContext File;
};

// Runs cassdec's sequence on `path` without writing anything: loads the
// file, analyses it, and tells what the output stage would answer. The
// picture's stretches cover `view`. With `split`, each program's slice is
// handed to it with its analysis as it is made, and the file it was read
// from.
using SplitSink = std::function<void(const FileContext& file, const Analysis& slice, const SliceFile& wav)>;
Inspection Inspect(const std::string& path, const Window& view = {}, const SplitSink& split = {});

}  // namespace cassdec::info
