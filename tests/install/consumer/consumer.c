/* Reads a texture through the installed library and checks one pixel; prints
 * the library's version and the text of a failed call on the way. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <texmill/pvr.h>

int main(int argc, char **argv) {
    int32_t width = 0, height = 0;
    unsigned char *rgba[1] = {NULL};
    PvrResult result;
    int isArchive = 0;
    int ok;

    if (argc != 2) return 2;
    /* The library in use is the one this header came with. */
    printf("version %s\n", PvrVersionString());
    if (strcmp(PvrVersionString(), TEXMILL_VERSION_STRING) != 0) {
        fprintf(stderr, "header version %s, library version %s\n",
                TEXMILL_VERSION_STRING, PvrVersionString());
        return 1;
    }
    result = PvrIsArchive("no such file.pvm", &isArchive);
    printf("no such file.pvm: %s\n", PvrResultString(result));

    result = PvrReadRGBA(argv[1], &width, &height, rgba, NULL);
    if (result != PVR_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], PvrResultString(result));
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
