#pragma once

#include <string>

#include "host/host.h"
#include "tape/tape_image.h"

namespace cassdec {

// Writes every byte of the image to the input path with ".bin" for its
// extension, in the input's `directory`, replacing that file as a whole;
// ends the run when it cannot, and refuses to replace the input file `read`.
void WriteImageFile(const std::string& input, const HostDirectory& directory, const FileIdentity& read,
                    const TapeImage& image);

}  // namespace cassdec
