#include "png_writer.h"

bool WritePng(const char *, int, int, const unsigned char *, bool, bool,
              const char *, const PngProgress *, int, int) {
  return false;  // placeholder until the writer lands
}
