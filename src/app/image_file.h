#pragma once

#include <string>

#include "tape/tape_image.h"

namespace cassdec {

// Writes every byte of the image to the input path with ".bin" for its
// extension, replacing that file as a whole; ends the run when it cannot.
void WriteImageFile(const std::string& input, const TapeImage& image);

}  // namespace cassdec
