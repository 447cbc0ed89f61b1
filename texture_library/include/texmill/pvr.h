/*
 * texmill/pvr.h - the Texmill texture library.
 *
 * Reads PowerVR "PVR" textures of the Dreamcast console: the optional GBIX
 * chunk, the PVRT header and the texel data in every layout the console uses
 * (rectangle, twiddled, VQ, small VQ, with or without mip levels), and turns
 * them into 8-bit-per-channel RGB, RGB plus a separate alpha plane, or RGBA.
 * It also lists the textures bundled in PVM archives, for those readers.
 *
 * Conventions that hold for every function below:
 *  - Every reading function returns a PvrResult and passes its results
 *    through pointer out-parameters.
 *  - Each function that reads a file exists twice: a file-name form, which
 *    opens the file with mode "rb", calls the stream form and closes the file,
 *    and a stream form (suffix FromFile), which reads a seekable FILE* from
 *    its current position, never closes it and says where it leaves it. A
 *    stream whose position cannot be told or set, or whose end cannot be
 *    found (a pipe, a terminal), gives PVR_ERR_READ before anything is read
 *    from it.
 *  - Required pointers are checked before anything else happens; a missing
 *    one gives PVR_ERR_ARGUMENT and nothing is touched (no file is opened).
 *  - Buffers handed to the caller come from malloc; the caller releases each
 *    one with free. After any result other than PVR_OK the caller owns
 *    nothing and must neither use nor free the entries of its arrays.
 *    (The archive listing at the end is the one exception: it hands over the
 *    entries it read before a fault; see there.)
 *  - The library keeps no state a caller can see (its lookup tables are
 *    built once, thread-safely, on first use): calls on different streams
 *    may run on different threads at the same time.
 *
 * The header reads top to bottom in the order a caller uses it: types, the
 * version and result texts, the header probe, the geometry rules, then the
 * reading entry points.
 */
#ifndef TEXMILL_PVR_H
#define TEXMILL_PVR_H

#include <stdint.h>
#include <stdio.h>

#include "texmill/version.h"

#if defined(_WIN32) && defined(TEXMILL_PVR_SHARED)
#  if defined(TEXMILL_PVR_BUILDING)
#    define PVR_API __declspec(dllexport)
#  else
#    define PVR_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define PVR_API __attribute__((visibility("default")))
#else
#  define PVR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ======================================================================== */
/*  Types                                                                   */
/* ======================================================================== */

/* The result of every library function that can fail. */
typedef int32_t PvrResult;
enum {
    PVR_OK = 0,              /* success */
    PVR_ERR_OPEN = 1,        /* the named file cannot be opened for reading */
    PVR_ERR_MEMORY = 2,      /* an allocation failed */
    PVR_ERR_READ = 3,        /* no usable PVRT header, or the texel data
                                cannot be read in full */
    PVR_ERR_UNSUPPORTED = 4, /* the header or the caller's description names a
                                format, layout or size the library cannot read */
    PVR_ERR_ARGUMENT = 5,    /* a required pointer is missing, or a level
                                count is not positive */
    PVR_ERR_WRITE = 6        /* a stream did not take every byte written to
                                it (the encoder's stream form) */
};

/* The format of a 16-bit texel. Note that the header byte is not the value:
 * header byte 0 is PIXEL_ARGB1555, 1 is PIXEL_RGB565, 2..4 map to 3..5. */
typedef int32_t PixelFormat;
enum {
    PIXEL_UNKNOWN = 0,
    PIXEL_RGB565 = 1,   /* red 15-11, green 10-5, blue 4-0 */
    PIXEL_ARGB1555 = 2, /* alpha 15, red 14-10, green 9-5, blue 4-0 */
    PIXEL_ARGB4444 = 3, /* alpha 15-12, red 11-8, green 7-4, blue 3-0 */
    PIXEL_YUV422 = 4,   /* luma 15-8, chroma 7-0 (U on even, V on odd texels) */
    PIXEL_BUMP = 5      /* 16-bit height value, shown as its high byte */
};

/* The layout of the texel data. The VQ family (ENC_VQ and the small-VQ
 * encodings) starts with a codebook of 8-byte entries (four texels each). */
typedef int32_t Encoding;
enum {
    ENC_UNKNOWN = 0,
    ENC_RECTANGLE = 1,   /* row-major texels */
    ENC_TWIDDLE = 2,     /* twiddled (bit-interleaved) texels */
    ENC_VQ = 3,          /* 256-entry codebook (2048 bytes) */
    ENC_SMALLVQ16 = 4,   /* 16-entry codebook (128 bytes) */
    ENC_SMALLVQ32 = 5,   /* 32-entry codebook (256 bytes) */
    ENC_SMALLVQ64 = 6,   /* 64-entry codebook (512 bytes) */
    ENC_SMALLVQ128 = 7   /* 128-entry codebook (1024 bytes) */
};

/* ======================================================================== */
/*  Version and result texts                                                */
/* ======================================================================== */
/*
 * texmill/version.h, included above, gives the version of this header:
 * TEXMILL_VERSION_MAJOR, TEXMILL_VERSION_MINOR and TEXMILL_VERSION_PATCH
 * (integers) and TEXMILL_VERSION_STRING ("MAJOR.MINOR.PATCH"). The library
 * in use reports its own version at run time; with a shared library the two
 * may differ, so a program can check
 *     strcmp(PvrVersionString(), TEXMILL_VERSION_STRING) == 0
 * The strings these functions return are constant: never NULL, valid for the
 * life of the program, not to be freed or written.
 */

/* The library's version, "MAJOR.MINOR.PATCH" (TEXMILL_VERSION_STRING as it
 * was when the library was built). */
PVR_API const char *PvrVersionString(void);

/* A short English text for a result, for messages: "success" for PVR_OK,
 * "out of memory" for PVR_ERR_MEMORY, and so on; lower case, without a final
 * full stop. A value that is no PvrResult gets "unknown result code". */
PVR_API const char *PvrResultString(PvrResult result);

/* ======================================================================== */
/*  Header probe                                                            */
/* ======================================================================== */
/*
 * All three probe functions take the same seven out-parameters, the texture
 * information, in this order:
 *   width, height   texels (1..65535 when a header was found)
 *   pixelFormat     a PixelFormat (PIXEL_UNKNOWN for an unknown header byte)
 *   encoding        an Encoding, from the texture-type byte and the width
 *   levelCount      mip levels stored: 1 without mipmaps, PvrLevelCount(width)
 *                   with mipmaps, 0 for an unknown texture type
 *   globalIndex     from a GBIX chunk at the start position, else 0
 *   dataSize        the PVRT length field minus 8 (32-bit wrap-around, so a
 *                   length below 8 gives a negative value): texel-data bytes
 *
 * Results:
 *   PVR_OK               a supported texture; every output filled.
 *   PVR_ERR_UNSUPPORTED  a header was read but its pixel format, texture type
 *                        or size cannot be read; every output still filled,
 *                        so that the header can be reported.
 *   PVR_ERR_READ         no PVRT magic within 65 bytes of the start (after a
 *                        GBIX chunk), a header cut short, fewer than 12 bytes,
 *                        or a zero width or height; outputs 0 except a
 *                        globalIndex already read. Also a stream that cannot
 *                        seek: all outputs 0, nothing read, stream untouched.
 *   PVR_ERR_ARGUMENT     a NULL pointer; nothing written, stream untouched.
 *   PVR_ERR_OPEN         (PvrGetInfo only) the file cannot be opened.
 */

/* Finds and decodes the header from the stream's current position E.
 * Leaves the stream at the first texel byte (16 bytes after the PVRT magic)
 * on PVR_OK and PVR_ERR_UNSUPPORTED; at the scan start (E, or just past a
 * GBIX chunk at E) when no header was found or a side is 0; at the end of the
 * stream when fewer than 12 bytes remain. */
PVR_API PvrResult PvrParseHeader(FILE *stream, int32_t *width, int32_t *height,
                                 PixelFormat *pixelFormat, Encoding *encoding,
                                 int32_t *levelCount, uint32_t *globalIndex,
                                 int32_t *dataSize);

/* As PvrParseHeader, then seeks the stream back to where it stood on entry,
 * whatever the result (apart from PVR_ERR_ARGUMENT, which never touches it). */
PVR_API PvrResult PvrGetInfoFromFile(FILE *stream, int32_t *width,
                                     int32_t *height, PixelFormat *pixelFormat,
                                     Encoding *encoding, int32_t *levelCount,
                                     uint32_t *globalIndex, int32_t *dataSize);

/* As PvrGetInfoFromFile on the file at path (opened "rb" and closed again). */
PVR_API PvrResult PvrGetInfo(const char *path, int32_t *width, int32_t *height,
                             PixelFormat *pixelFormat, Encoding *encoding,
                             int32_t *levelCount, uint32_t *globalIndex,
                             int32_t *dataSize);

/* ======================================================================== */
/*  Geometry                                                                */
/* ======================================================================== */
/* Pure functions: no state, no allocation. hasMipmaps is a one-byte flag:
 * any non-zero byte means true. */

/* Number of mip levels of a mipmapped texture of this width: the width's
 * trailing zero bits plus one (1 -> 1, 256 -> 9, 24 -> 4); 0 gives 1. */
PVR_API int32_t PvrLevelCount(int32_t width);

/* Bytes of texel data after the PVRT header, codebook included. The pixel
 * format is ignored (every texel is 16 bits). Mipmapped levels are squares
 * taken from the width, smallest first; a mipmapped twiddled block carries
 * two extra leading bytes. Returns -1 when a side is negative or the size
 * does not fit a signed 32-bit count (it never wraps). */
PVR_API int32_t PvrDataSize(int32_t width, int32_t height,
                            PixelFormat pixelFormat, Encoding encoding,
                            unsigned char hasMipmaps);

/* Non-zero when the library can lay out a texture of these sides in this
 * encoding: rectangle any size (square power of two with mipmaps), twiddled
 * power-of-two sides (with more than one mip level, not taller than wide),
 * VQ family square power of two. Sides of 0 or below, ENC_UNKNOWN, and sizes
 * whose data or level byte counts do not fit a signed 32-bit count are
 * refused. Encodings outside 0..7 pass here; the reading functions refuse
 * them. */
PVR_API int PvrCheckGeometry(Encoding encoding, unsigned char hasMipmaps,
                             int32_t width, int32_t height);

/* ======================================================================== */
/*  Reading entry points                                                    */
/* ======================================================================== */
/*
 * Level arrays and levelsWanted, common to all reading functions:
 *   rgbLevels, alphaLevels, rgbaLevels are caller-provided arrays of pointers
 *   with room for *levelsWanted entries (one when levelsWanted is NULL).
 *   Entry i receives mip level i (0 = largest), which measures
 *   (width >> i) x (height >> i) pixels, rows top to bottom without gaps:
 *     rgbLevels   3 bytes per pixel: red, green, blue
 *     alphaLevels 1 byte per pixel (optional: NULL makes no alpha planes)
 *     rgbaLevels  4 bytes per pixel: red, green, blue, alpha
 *   levelsWanted: in, how many levels the arrays can take (at least 1; NULL
 *   means 1 and nothing is written back); out after PVR_OK, how many levels
 *   were delivered: 1 for a texture without mipmaps, else the smaller of the
 *   request and the texture's level count. Entries from that count on are
 *   not written.
 *
 * Header-driven reads (PvrReadRGB, PvrReadRGBA) take the layout from the PVRT
 * header and write its width and height to *width and *height (also when the
 * header is refused with PVR_ERR_UNSUPPORTED; 0 when none was found). Of the
 * texel data the header declares (dataSize bytes), only the first
 * PvrDataSize(...) bytes, the ones the texture's levels occupy, are read; the
 * rest is stepped over unread, so memory follows the image and never the
 * declared length. Declared data longer than what remains in the stream is
 * read as long as the levels' bytes are all there; declared data shorter than
 * the levels gives PVR_ERR_READ.
 *
 * Caller-described reads (PvrReadRawRGB, PvrReadRawRGBA) take width, height,
 * pixel format, encoding and mipmap presence from the caller; a PVRT header in
 * the stream is only stepped over. A zero or out-of-range pixel format or
 * encoding, or sides PvrCheckGeometry refuses, give PVR_ERR_UNSUPPORTED
 * before the stream is touched. Exactly PvrDataSize(...) bytes are read, from
 * just after a PVRT header found within the probe's scan, else from where the
 * stream stood (or just past a GBIX chunk there).
 *
 * Results:
 *   PVR_OK               every delivered buffer belongs to the caller.
 *   PVR_ERR_ARGUMENT     a required pointer is NULL or *levelsWanted <= 0.
 *   PVR_ERR_OPEN         (file-name forms) the file cannot be opened.
 *   PVR_ERR_MEMORY       an allocation failed.
 *   PVR_ERR_UNSUPPORTED  the header or the description cannot be read.
 *   PVR_ERR_READ         no usable header (header-driven reads), a stream that
 *                        cannot seek, or the texel data is missing, cut short
 *                        or declared too short for its levels.
 *
 * Where a stream form leaves the stream ("past the texel data" is past the
 * declared texel data for header-driven reads, past the PvrDataSize bytes
 * for caller-described ones, and at the end of the stream when that lies
 * beyond it):
 *   PVR_OK, or PVR_ERR_MEMORY after the data was read, or PVR_ERR_READ for
 *     declared data too short for its levels: past the texel data, so
 *     textures stored one after another are read by successive calls.
 *   no memory for the texel data itself (PVR_ERR_MEMORY): the data's start.
 *   header refused (PVR_ERR_UNSUPPORTED, header-driven): header end + dataSize
 *     (the header end itself when dataSize is negative).
 *   no usable header (PVR_ERR_READ, header-driven): the probe's scan start.
 *   the levels' bytes cut short by the end of the stream: the end of the
 *     stream.
 *   a stream that cannot seek (PVR_ERR_READ), argument faults, refused
 *     descriptions: untouched.
 */

/* Required: path/stream, width, height, rgbLevels. */
PVR_API PvrResult PvrReadRGB(const char *path, int32_t *width, int32_t *height,
                             unsigned char **rgbLevels,
                             unsigned char **alphaLevels,
                             int32_t *levelsWanted);
PVR_API PvrResult PvrReadRGBFromFile(FILE *stream, int32_t *width,
                                     int32_t *height,
                                     unsigned char **rgbLevels,
                                     unsigned char **alphaLevels,
                                     int32_t *levelsWanted);

/* Required: path/stream, width, height, rgbaLevels. */
PVR_API PvrResult PvrReadRGBA(const char *path, int32_t *width,
                              int32_t *height, unsigned char **rgbaLevels,
                              int32_t *levelsWanted);
PVR_API PvrResult PvrReadRGBAFromFile(FILE *stream, int32_t *width,
                                      int32_t *height,
                                      unsigned char **rgbaLevels,
                                      int32_t *levelsWanted);

/* Required: path/stream, rgbLevels. */
PVR_API PvrResult PvrReadRawRGB(const char *path, int32_t width,
                                int32_t height, PixelFormat pixelFormat,
                                Encoding encoding, unsigned char hasMipmaps,
                                unsigned char **rgbLevels,
                                unsigned char **alphaLevels,
                                int32_t *levelsWanted);
PVR_API PvrResult PvrReadRawRGBFromFile(FILE *stream, int32_t width,
                                        int32_t height,
                                        PixelFormat pixelFormat,
                                        Encoding encoding,
                                        unsigned char hasMipmaps,
                                        unsigned char **rgbLevels,
                                        unsigned char **alphaLevels,
                                        int32_t *levelsWanted);

/* Required: path/stream, rgbaLevels. */
PVR_API PvrResult PvrReadRawRGBA(const char *path, int32_t width,
                                 int32_t height, PixelFormat pixelFormat,
                                 Encoding encoding, unsigned char hasMipmaps,
                                 unsigned char **rgbaLevels,
                                 int32_t *levelsWanted);
PVR_API PvrResult PvrReadRawRGBAFromFile(FILE *stream, int32_t width,
                                         int32_t height,
                                         PixelFormat pixelFormat,
                                         Encoding encoding,
                                         unsigned char hasMipmaps,
                                         unsigned char **rgbaLevels,
                                         int32_t *levelsWanted);

/* ======================================================================== */
/*  Texture archives                                                        */
/* ======================================================================== */
/*
 * A PVM archive bundles several textures: a PVMH chunk holding a table of
 * entries (entry number, and optionally a name, a format, a size and a
 * global index each), then the textures one after another, each an optional
 * GBIX chunk and a PVRT chunk exactly as in a stand-alone texture file.
 *
 * The listing walks the table and finds every texture in the stream; it reads
 * no texel data. To read entry i, seek the stream to entries[i].start and call
 * any reading function above: the bytes from start to end form a complete
 * texture file, and what the probe and the header-driven readers deliver
 * depends on those bytes alone (after PVR_OK they leave the stream at or
 * before end).
 *
 * Only the table's entry number, name and global index are reported. The
 * format and size fields of the table are often stale in real archives; the
 * texture's own PVRT header (read through the probe) is the one to trust.
 */

/* One texture of an archive, in table order. */
typedef struct PvrArchiveEntry {
    int64_t start;     /* stream position of the texture's first chunk: its
                          GBIX chunk when that is one the readers take (length
                          4 to 8), else its PVRT chunk */
    int64_t end;       /* stream position just past its PVRT chunk (the chunk
                          start + 8 + its length field) */
    uint32_t globalIndex;         /* the table's global index, all 32 bits;
                                     0 when the table holds none */
    uint16_t number;              /* the entry number stored in the table */
    unsigned char hasGlobalIndex; /* 1 when the table holds global indices
                                     (flag bit 0x1), else 0 */
    char name[29];     /* the stored name up to its first NUL byte (all 28
                          bytes when there is none), NUL-terminated and
                          zero-filled; bytes are passed on as stored, so a
                          name may repeat or hold '/' or control bytes. Empty
                          when the table holds no names (flag bit 0x8). */
} PvrArchiveEntry;

/* Tells whether the stream holds "PVMH" at its current position: *isArchive
 * becomes 1 if so, else 0 (also for fewer than 4 bytes). Reads at most 4
 * bytes and seeks back to where the stream stood.
 * Results: PVR_OK; PVR_ERR_ARGUMENT for a NULL pointer (nothing touched);
 * PVR_ERR_READ when the stream cannot tell its position (nothing read);
 * PVR_ERR_OPEN (PvrIsArchive only) when the file cannot be opened. */
PVR_API PvrResult PvrIsArchiveFromFile(FILE *stream, int *isArchive);
PVR_API PvrResult PvrIsArchive(const char *path, int *isArchive);

/* Lists the textures of the archive that starts at the stream's current
 * position E. Offsets inside the archive count from E; the positions in the
 * entries are absolute stream positions (file offsets for PvrListArchive).
 *
 * The header and table are checked against the stream's length before
 * anything is allocated, so a count or length field larger than the stream
 * costs no allocation of its size. The walk reads the texture after the
 * table, then each next one where the previous PVRT chunk ends. Zero bytes
 * between chunks (alignment) and chunks of other kinds (a four-character
 * tag of letters and digits, a length and that many bytes) are stepped over;
 * bytes after the last texture are ignored. Unknown flag bits and entry
 * numbers out of sequence are accepted.
 *
 * The archive is broken (PVR_ERR_READ) when:
 *   - fewer than 12 bytes remain, or they do not start with "PVMH";
 *   - the PVMH chunk (8 + its length field) runs past the end of the stream;
 *   - the table (12 + count x record size) runs past the PVMH chunk;
 *   - for some entry, the walk reaches the end of the stream, or finds a
 *     byte sequence that is no chunk, before a PVRT chunk; a GBIX chunk is
 *     not followed directly by a PVRT chunk; or a PVRT chunk has a length
 *     field below 8 or runs past the end of the stream;
 *   - the stream cannot tell its position or length (not seekable).
 *
 * Outputs: on every result except PVR_ERR_ARGUMENT, *entries becomes NULL or
 * an array from malloc, and *entryCount the number of entries in it; the
 * caller frees the array with free (free(NULL) is harmless, so one free after
 * any such result is always right).
 *   PVR_OK            every entry of the table, in table order (none for an
 *                     archive whose count is 0).
 *   PVR_ERR_READ      the entries whose textures were found complete before
 *                     the fault, in table order: entry *entryCount is the
 *                     one that is broken (0 entries, *entries NULL, when the
 *                     header or the table itself is refused, or the stream
 *                     cannot be measured). A caller may
 *                     read these textures and still report the archive as
 *                     broken.
 *   PVR_ERR_MEMORY    no memory for the array: NULL and 0.
 *   PVR_ERR_OPEN      (PvrListArchive only) the file cannot be opened: NULL
 *                     and 0.
 *   PVR_ERR_ARGUMENT  a NULL pointer: nothing written, stream untouched.
 *
 * The stream form seeks the stream back to E on every other result (a
 * stream that cannot tell its position is not read at all). */
PVR_API PvrResult PvrListArchiveFromFile(FILE *stream,
                                         PvrArchiveEntry **entries,
                                         int32_t *entryCount);
PVR_API PvrResult PvrListArchive(const char *path, PvrArchiveEntry **entries,
                                 int32_t *entryCount);

/* ======================================================================== */
/*  PRS decompression                                                       */
/* ======================================================================== */
/*
 * Game files are often stored PRS-compressed (X.PVM.PRS, X.PVR.PRS): an LZ77
 * bit stream with no header and no stored size, which stops at an end marker.
 * Decompress the whole file into memory, then read the textures or the
 * archive it holds from that buffer (fmemopen gives a stream the reading
 * functions above accept). Nothing identifies a PRS stream; input that is
 * not one usually fails within its first few bytes.
 */

/* The output limit front ends use unless told otherwise: 64 MiB. The
 * largest real game file known decompresses to about 3 MiB. */
#define PVR_PRS_DEFAULT_LIMIT ((size_t)64 * 1024 * 1024)

/* Decompresses the PRS stream in data[0 .. size-1]. The output buffer grows
 * as bytes arrive (by doubling, never beyond what the stream can describe or
 * the limit), so a small stream never costs a limit-sized allocation.
 * Bytes after the end marker are ignored.
 *   data         the compressed bytes (may be NULL when size is 0)
 *   outputLimit  the most bytes the output may hold; SIZE_MAX sets no limit
 *                beyond the format's own (about 79 output bytes per input
 *                byte)
 *   output       receives a malloc'd buffer of *outputSize bytes (never
 *                NULL after PVR_OK, also for an empty output); the caller
 *                frees it
 *   outputSize   receives the decompressed size
 *
 * Results:
 *   PVR_OK               the end marker was reached within the limit.
 *   PVR_ERR_READ         malformed stream: it ends before its end marker
 *                        (where a flag byte, a literal or a copy's bytes are
 *                        needed), or a copy reaches before the start of the
 *                        output.
 *   PVR_ERR_UNSUPPORTED  the output would grow past outputLimit (a stream
 *                        that may be sound but is larger than the caller
 *                        accepts); a copy that would cross the limit is
 *                        refused whole, not cut short.
 *   PVR_ERR_MEMORY       an allocation failed.
 *   PVR_ERR_ARGUMENT     output or outputSize is NULL, or data is NULL with a
 *                        non-zero size; nothing is written.
 * After any result but PVR_OK and PVR_ERR_ARGUMENT, *output is NULL and
 * *outputSize 0: no partial output is handed over. Never reads outside
 * data[0 .. size-1]; keeps no state, so calls may run on several threads at
 * once. */
PVR_API PvrResult PvrDecompressPrs(const unsigned char *data, size_t size,
                                   size_t outputLimit, unsigned char **output,
                                   size_t *outputSize);
/*  Encoding                                                                */
/* ======================================================================== */
/*
 * The way back: 8-bit RGBA pixels to a complete PVR file that the reading
 * functions above read back. Both functions take the same description:
 *   rgba         width x height pixels of 4 bytes (red, green, blue, alpha),
 *                rows top to bottom without gaps; only read. Alpha is used
 *                by PIXEL_ARGB1555 and PIXEL_ARGB4444 and ignored otherwise.
 *   pixelFormat  PIXEL_RGB565, PIXEL_ARGB1555, PIXEL_ARGB4444 or
 *                PIXEL_YUV422 (PIXEL_BUMP has no colour meaning to encode).
 *   encoding     any layout ENC_RECTANGLE .. ENC_SMALLVQ128.
 *   hasMipmaps   non-zero: store every mip level down to 1 x 1.
 *   globalIndex  NULL: no GBIX chunk; else a GBIX chunk (length 8) with
 *                this index goes in front of the PVRT header.
 *
 * Sides are refused exactly where the reader refuses them, with
 * PVR_ERR_UNSUPPORTED: each side 1..65535; PvrCheckGeometry must accept the
 * encoding and sides; mipmaps are not stored for ENC_RECTANGLE (no header
 * type says so) unless the width is 1; and the header states the small-VQ
 * codebook through the width, so ENC_SMALLVQ16 needs width 16,
 * ENC_SMALLVQ32 width 32 without mipmaps, ENC_SMALLVQ64 width 32 with
 * mipmaps and ENC_SMALLVQ128 width 64 without mipmaps.
 *
 * What is stored is the decoder's exact inverse:
 *  - Each RGB or ARGB channel becomes the code whose decoded 8-bit value
 *    (the reader's expansion) is nearest to the input, the lower code on a
 *    tie. Decoding a texture of these formats and encoding level 0 again
 *    gives the same texels (the same bytes for rectangle and twiddled data
 *    without mipmaps).
 *  - YUV422 texels pair up as the reader pairs them (texels 0 and 1, 2 and
 *    3, ... of each level in row-major order); each pair gets the Y0, Y1, U
 *    and V whose decoded colours are nearest in summed squared error.
 *  - VQ codebooks hold 2 x 2 blocks shared by all levels, built by LBG
 *    clustering (splitting along the principal axis, k-means refinement,
 *    empty cells re-seeded) on red, green, blue and alpha; every block
 *    takes the entry whose decoded colours are nearest. A texture with no
 *    more distinct blocks than entries (blocks that encode to the same
 *    texels count once) is stored as exactly as its format allows; when
 *    only level 0 has that few, level 0 is, and the smaller levels share
 *    the entries left over with it.
 *  - Mip levels are made from level 0 by a 2 x 2 box filter in linear light
 *    (colour channels taken as sRGB), colours weighted by alpha, then
 *    stored like level 0. Mip levels are squares of the width: a mipmapped
 *    twiddled texture wider than tall fills the rows below its pixels by
 *    repeating the last row.
 *  - Unused codebook entries, the two bytes before the levels of a
 *    mipmapped twiddled texture, and header bytes 10 and 11 are 0.
 *
 * Results:
 *   PVR_OK               the file was delivered (or written).
 *   PVR_ERR_ARGUMENT     rgba, or an output pointer (fileData, fileSize,
 *                        stream), is NULL; nothing touched.
 *   PVR_ERR_UNSUPPORTED  a format, layout or size the reader would refuse.
 *   PVR_ERR_MEMORY       an allocation failed.
 *   PVR_ERR_WRITE        (PvrEncodeToFile) the stream did not take every
 *                        byte.
 * The functions keep no state and may run on several threads at once. The
 * time of a VQ encoding grows with the number of 2 x 2 blocks and entries
 * (one to two seconds of one core for a 1024 x 1024 photograph-like image
 * with 256 entries); its temporary memory is about 150 bytes per block
 * (some 40 MB at 1024 x 1024). The other layouts take a fraction of that.
 */

/* Encodes into a new buffer: on PVR_OK *fileData holds the *fileSize bytes
 * of the file, allocated with malloc (the caller frees it). On any failure
 * *fileData is NULL and *fileSize 0 (when those pointers are given). */
PVR_API PvrResult PvrEncode(const unsigned char *rgba, int32_t width,
                            int32_t height, PixelFormat pixelFormat,
                            Encoding encoding, unsigned char hasMipmaps,
                            const uint32_t *globalIndex,
                            unsigned char **fileData, size_t *fileSize);

/* Encodes and writes the file at the stream's current position with one
 * write. Nothing is written unless the encoding succeeded; afterwards the
 * stream stands after the bytes it took. The stream is not closed. */
PVR_API PvrResult PvrEncodeToFile(FILE *stream, const unsigned char *rgba,
                                  int32_t width, int32_t height,
                                  PixelFormat pixelFormat, Encoding encoding,
                                  unsigned char hasMipmaps,
                                  const uint32_t *globalIndex);

#ifdef __cplusplus
}
#endif

#endif /* TEXMILL_PVR_H */
