#pragma once

// The output path rule needs no operating system: it is front/output_path.h.
#include "front/output_path.h"
