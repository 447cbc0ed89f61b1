#include "pvr_internal.h"
PvrResult PvrReadRGB(const char *, int32_t *, int32_t *, unsigned char **, unsigned char **, int32_t *) { return PVR_ERR_UNSUPPORTED; }
PvrResult PvrReadRGBFromFile(FILE *, int32_t *, int32_t *, unsigned char **, unsigned char **, int32_t *) { return PVR_ERR_UNSUPPORTED; }
PvrResult PvrReadRGBA(const char *, int32_t *, int32_t *, unsigned char **, int32_t *) { return PVR_ERR_UNSUPPORTED; }
PvrResult PvrReadRGBAFromFile(FILE *, int32_t *, int32_t *, unsigned char **, int32_t *) { return PVR_ERR_UNSUPPORTED; }
PvrResult PvrReadRawRGB(const char *, int32_t, int32_t, PixelFormat, Encoding, unsigned char, unsigned char **, unsigned char **, int32_t *) { return PVR_ERR_UNSUPPORTED; }
PvrResult PvrReadRawRGBFromFile(FILE *, int32_t, int32_t, PixelFormat, Encoding, unsigned char, unsigned char **, unsigned char **, int32_t *) { return PVR_ERR_UNSUPPORTED; }
PvrResult PvrReadRawRGBA(const char *, int32_t, int32_t, PixelFormat, Encoding, unsigned char, unsigned char **, int32_t *) { return PVR_ERR_UNSUPPORTED; }
PvrResult PvrReadRawRGBAFromFile(FILE *, int32_t, int32_t, PixelFormat, Encoding, unsigned char, unsigned char **, int32_t *) { return PVR_ERR_UNSUPPORTED; }
