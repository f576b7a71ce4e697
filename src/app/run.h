#pragma once

namespace cassdec {

// The whole program: converts the WAV file named by the first argument into
// its ".bin" image. Returns the exit status; an expected failure ends the
// process from within, with status 1.
int RunConversion(int argc, char** argv);

}  // namespace cassdec
