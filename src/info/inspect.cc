#include "info/inspect.h"

#include "host/console.h"
#include "host/messages.h"
#include "host/output_path.h"
#include "host/recording_file.h"
#include "info/in_memory.h"

namespace cassdec::info {
namespace {

// The file shrank while its samples were read: what was measured is not
// the file's, and cassdec stops with a short read.
Analysis Shrunk(Analysis measured) {
  Analysis a;
  a.Path = std::move(measured.Path);
  a.FileSize = measured.FileSize;
  a.Accepted = measured.Accepted;  // the header was read before the mapping
  a.Read = measured.Read;
  a.Directory = std::move(measured.Directory);
  a.Stderr.push_back("cassdec: " + IoFailureText(IoShortRead));
  a.Error = IoFailureText(IoShortRead);
  return a;
}

// Everything up to what cassdec would answer.
Analysis Run(const std::string& path, const Window& view) {
  Analysis a;
  a.Path = path;
  a.View = view;
  LoadedRecording recording = LoadRecording(path, KeepHead::Yes, OnShrink::ReadZeros);
  a.FileSize = recording.Size;
  if (recording.Status != LoadStatus::NotFound && recording.Status != LoadStatus::CannotOpen) {
    a.Read = recording.Identity;
    a.Directory = std::move(recording.Directory);
  }
  switch (recording.Status) {
    case LoadStatus::Loaded:
      break;
    case LoadStatus::NotFound:
      Refused(Substitute(FileNotFound, path), a);
      return a;
    case LoadStatus::CannotOpen:
      Refused(Substitute(UnableToRead, path), a);
      return a;
    case LoadStatus::InvalidFormat:
    case LoadStatus::TooLarge:
      AdmitRecording(recording.Head, recording.Size, a);
      return a;
    case LoadStatus::IoFailure:
      IoFailed(recording.Io, a);
      return a;
  }
  AnalyseRecording(std::move(recording.Samples), a);
  if (SamplesShrank()) return Shrunk(std::move(a));
  if (a.ExitStatus != 0) return a;
  const std::string output = OutputPath(path, PathSeparators);
  switch (ProbePendingFile(*a.Directory, LastName(output, PathSeparators), recording.Identity)) {
    case PendingOutcome::Created:
      break;
    case PendingOutcome::IsInput:
      a.Stdout.push_back(Substitute(OutputIsInput, output));
      a.ExitStatus = 1;
      a.ImageBytes.reset();
      break;
    case PendingOutcome::Refused:
      a.Stdout.push_back(Substitute(UnableToWrite, output));
      a.ExitStatus = 1;
      a.ImageBytes.reset();
      break;
  }
  return a;
}

}  // namespace

Analysis Inspect(const std::string& path, const Window& view) {
  Analysis a = Run(path, view);
  a.Findings = FindingsFor(a);
  return a;
}

}  // namespace cassdec::info
