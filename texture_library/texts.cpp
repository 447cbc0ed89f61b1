// Constant texts the library hands out: its own version and a short
// description of each result.
#include "texmill/pvr.h"

const char *PvrVersionString() { return TEXMILL_VERSION_STRING; }

const char *PvrResultString(PvrResult result) {
  switch (result) {
    case PVR_OK:
      return "success";
    case PVR_ERR_OPEN:
      return "the file cannot be opened for reading";
    case PVR_ERR_MEMORY:
      return "out of memory";
    case PVR_ERR_READ:
      return "no usable header, or the data is cut short or malformed";
    case PVR_ERR_UNSUPPORTED:
      return "unsupported pixel format, layout or size";
    case PVR_ERR_ARGUMENT:
      return "invalid argument: a required pointer is missing or a level "
             "count is below 1";
    case PVR_ERR_WRITE:
      return "the data could not be written in full";
    default:
      return "unknown result code";
  }
}
