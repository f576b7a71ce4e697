/*
 * Hands the command line to the conversion and returns its status.
 */
#include "app/run.h"

int main(int argc, char** argv) { return cassdec::RunConversion(argc, argv); }
