#include "pvr_internal.h"
PvrResult PvrDecodeLevels(FILE *, int32_t, int32_t, Encoding, int32_t, int32_t, uint16_t **, int32_t *) { return PVR_ERR_UNSUPPORTED; }
PvrResult PvrLoadTexels(FILE *, int32_t *, int32_t *, PixelFormat *, uint16_t **, int32_t *) { return PVR_ERR_UNSUPPORTED; }
PvrResult PvrLoadRawTexels(FILE *, int32_t, int32_t, PixelFormat, Encoding, unsigned char, uint16_t **, int32_t *) { return PVR_ERR_UNSUPPORTED; }
