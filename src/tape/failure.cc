/*
 * Maps each failure kind to its fixed message; a value outside the enumeration gives an empty one.
 */
#include "tape/failure.h"

namespace cassdec {

std::string_view FailureMessage(FailureKind kind) {
  switch (kind) {
    case FailureKind::HeaderStartNotFound:
      return "Header start byte not found";
    case FailureKind::DataStartNotFound:
      return "Data start byte not found";
  }
  return "";
}

}  // namespace cassdec
