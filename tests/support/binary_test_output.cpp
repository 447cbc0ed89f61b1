// Compiled into every GoogleTest program of a Windows build: standard output
// and error in binary mode. Text mode would end each line of the test
// listing with CR LF, and CMake's discovery of the tests would keep the CR
// as part of the test suites' names.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

const int binaryOutput = (_setmode(_fileno(stdout), _O_BINARY),
                          _setmode(_fileno(stderr), _O_BINARY));

}  // namespace
#endif
