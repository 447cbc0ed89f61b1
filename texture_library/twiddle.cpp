#include "pvr_internal.h"
void PvrDetwiddleSquare(const uint16_t *, uint16_t *, int, unsigned) {}
void PvrDetwiddleRect(const uint16_t *, uint16_t *, int, int, int) {}
void PvrDecodeVQ(const unsigned char *, const unsigned char *, uint16_t *, int, unsigned) {}
