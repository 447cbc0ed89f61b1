#include "pvr_internal.h"
PvrResult PvrToRGB(int32_t, int32_t, PixelFormat, uint16_t *const *, unsigned char **, unsigned char **, int32_t) { return PVR_ERR_MEMORY; }
PvrResult PvrToRGBA(int32_t, int32_t, PixelFormat, uint16_t *const *, unsigned char **, int32_t) { return PVR_ERR_MEMORY; }
