/* Reads a texture through the installed library and checks one pixel. */
#include <stdio.h>
#include <stdlib.h>

#include <texmill/pvr.h>

int main(int argc, char **argv) {
    int32_t width = 0, height = 0;
    unsigned char *rgba[1] = {NULL};
    PvrResult result;
    int ok;

    if (argc != 2) return 2;
    result = PvrReadRGBA(argv[1], &width, &height, rgba, NULL);
    if (result != PVR_OK) {
        fprintf(stderr, "PvrReadRGBA failed: %d\n", (int)result);
        return 1;
    }
    /* The example ARGB1555 texture has an opaque red top-left corner. */
    ok = width == 96 && height == 64 && rgba[0][0] == 255 && rgba[0][1] == 0 &&
         rgba[0][2] == 0 && rgba[0][3] == 255;
    printf("%dx%d first pixel %u,%u,%u,%u\n", (int)width, (int)height,
           rgba[0][0], rgba[0][1], rgba[0][2], rgba[0][3]);
    free(rgba[0]);
    return ok ? 0 : 1;
}
