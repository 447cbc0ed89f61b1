/* Lists every mip level of a PVR texture with its size, using the texture
 * library's C interface.
 *
 *   list_levels texture.pvr
 */
#include <stdio.h>
#include <stdlib.h>

#include <texmill/pvr.h>

#define MAX_LEVELS 32

int main(int argc, char **argv) {
    int32_t width, height, levelCount, dataSize;
    PixelFormat pixelFormat;
    Encoding encoding;
    uint32_t globalIndex;
    unsigned char *rgb[MAX_LEVELS];
    unsigned char *alpha[MAX_LEVELS];
    int32_t levels = MAX_LEVELS;
    PvrResult result;
    int32_t i;

    if (argc != 2) {
        fprintf(stderr, "usage: %s texture.pvr\n", argv[0]);
        return 2;
    }
    result = PvrGetInfo(argv[1], &width, &height, &pixelFormat, &encoding,
                        &levelCount, &globalIndex, &dataSize);
    if (result != PVR_OK) {
        fprintf(stderr, "%s: cannot read the header: %s\n", argv[1],
                PvrResultString(result));
        return 1;
    }
    printf("%s: %dx%d, pixel format %d, encoding %d, %d level(s), "
           "global index %u\n",
           argv[1], (int)width, (int)height, (int)pixelFormat, (int)encoding,
           (int)levelCount, (unsigned)globalIndex);

    /* Ask for every level; the library writes back how many it delivered. */
    result = PvrReadRGB(argv[1], &width, &height, rgb, alpha, &levels);
    if (result != PVR_OK) {
        fprintf(stderr, "%s: cannot read the texels: %s\n", argv[1],
                PvrResultString(result));
        return 1;
    }
    for (i = 0; i < levels; ++i) {
        int32_t w = width >> i, h = height >> i;
        int empty = w == 0 || h == 0; /* a level of a non-square texture */
        printf("level %d: %dx%d, %ld RGB bytes, %ld alpha bytes, "
               "first pixel %u,%u,%u alpha %u\n",
               (int)i, (int)w, (int)h, (long)w * h * 3, (long)w * h,
               empty ? 0u : rgb[i][0], empty ? 0u : rgb[i][1],
               empty ? 0u : rgb[i][2], empty ? 0u : alpha[i][0]);
        free(rgb[i]);
        free(alpha[i]);
    }
    return 0;
}
