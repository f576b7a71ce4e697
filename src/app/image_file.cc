/*
 * Derives the image's path from the input's, hands the stored bytes to the host to replace that
 * file, and turns a refusal into the line that ends the run.
 */
#include "app/image_file.h"

#include "front/output_path.h"
#include "host/console.h"
#include "host/replace_file.h"

namespace cassdec {

void WriteImageFile(const std::string& input, const HostDirectory& directory, const FileIdentity& read,
                    const TapeImage& image) {
  const std::string output = OutputPath(input, PathSeparators);
  // Takes only the last name, as `directory` already says where.
  const Replacement replaced =
      ReplaceFile(directory, LastName(output, PathSeparators), read, StoredBytes(image));
  const std::optional<Refusal> refused = RefusalOf(replaced);
  if (refused == Refusal::IoFailure) ReportIoFailure(replaced.Io);
  if (refused) Fail(RefusalLine(*refused, ShownPath(output)));
}

}  // namespace cassdec
