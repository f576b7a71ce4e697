#include "app/image_file.h"

#include "host/console.h"
#include "host/messages.h"
#include "host/output_path.h"
#include "host/replace_file.h"

namespace cassdec {

void WriteImageFile(const std::string& input, const HostDirectory& directory, const FileIdentity& read,
                    const TapeImage& image) {
  const std::string output = OutputPath(input, PathSeparators);
  const Replacement replaced =
      ReplaceFile(directory, LastName(output, PathSeparators), read, StoredBytes(image));
  switch (replaced.Outcome) {
    case PendingOutcome::Created:
      Check(replaced.Io);
      break;
    case PendingOutcome::IsInput:
      Fail(WithPath(OutputIsInput, output));
    case PendingOutcome::Refused:
      Fail(WithPath(UnableToWrite, output));
  }
}

}  // namespace cassdec
