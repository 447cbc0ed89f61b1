// Scratch streams for tests, on every platform.
#ifndef TEXMILL_TESTS_SUPPORT_TEMPORARY_STREAM_H
#define TEXMILL_TESTS_SUPPORT_TEMPORARY_STREAM_H

#include <cstdio>

namespace pvrtest {

// A new, empty temporary file open for reading and writing in binary mode;
// it is removed when closed. Null when none can be made. Unlike
// std::tmpfile, whose names can collide when several Windows processes ask
// at once, every process and call gets a name of its own.
FILE *OpenTemporaryStream();

}  // namespace pvrtest

#endif
