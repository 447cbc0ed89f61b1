// The file-name entry points read regular files only: a FIFO, socket, pipe
// or device (also behind a symbolic link) gives PVR_ERR_OPEN at once, without
// waiting for a writer or reading from the device. Names are UTF-8.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pvr_writer.h"
#include "texmill/pvr.h"

namespace {

namespace fs = std::filesystem;

// Every file-name entry point, reading a 4 x 4 RGB565 rectangle.
struct EntryPoint {
  // Label printed in the SCOPED_TRACE, so a failure names the entry point that returned the wrong
  // result.
  const char *name;
  // Takes a NUL-terminated UTF-8 path and returns only the entry point's result; each wrapper
  // frees any buffer it received, so nothing but the result code is compared.
  std::function<PvrResult(const char *path)> call;
};

// Builds a fresh list on each call; ExpectResults calls it once per case, and the lambdas keep no
// state from one path to the next.
std::vector<EntryPoint> EntryPoints() {
  return {
      {"PvrGetInfo",
       [](const char *path) {
         // The outputs are never read, because only the returned code is checked, so they are left
         // uninitialised.
         int32_t width, height, levelCount, dataSize;
         PixelFormat pixelFormat;
         Encoding encoding;
         uint32_t globalIndex;
         return PvrGetInfo(path, &width, &height, &pixelFormat, &encoding,
                           &levelCount, &globalIndex, &dataSize);
       }},
      {"PvrReadRGB",
       [](const char *path) {
         int32_t width, height;
         // A one-slot output array; the buffer stored in slot 0 is freed here only when the call
         // returns PVR_OK.
         unsigned char *rgb[1] = {nullptr};
         const PvrResult result =
             PvrReadRGB(path, &width, &height, rgb, nullptr, nullptr);
         if (result == PVR_OK) std::free(rgb[0]);
         return result;
       }},
      {"PvrReadRGBA",
       [](const char *path) {
         int32_t width, height;
         unsigned char *rgba[1] = {nullptr};
         const PvrResult result =
             PvrReadRGBA(path, &width, &height, rgba, nullptr);
         if (result == PVR_OK) std::free(rgba[0]);
         return result;
       }},
      {"PvrReadRawRGB",
       [](const char *path) {
         unsigned char *rgb[1] = {nullptr};
         // The raw readers take the shape from the caller: 4 x 4, RGB565, rectangle, the same
         // shape Texture writes, so a regular file reads as PVR_OK.
         const PvrResult result = PvrReadRawRGB(
             path, 4, 4, PIXEL_RGB565, ENC_RECTANGLE, 0, rgb, nullptr, nullptr);
         if (result == PVR_OK) std::free(rgb[0]);
         return result;
       }},
      {"PvrReadRawRGBA",
       [](const char *path) {
         unsigned char *rgba[1] = {nullptr};
         const PvrResult result = PvrReadRawRGBA(
             path, 4, 4, PIXEL_RGB565, ENC_RECTANGLE, 0, rgba, nullptr);
         if (result == PVR_OK) std::free(rgba[0]);
         return result;
       }},
  };
}

// A 4 x 4 RGB565 rectangle.
pvrtest::Bytes Texture() {
  // A well-formed file, so that any PVR_ERR_OPEN for a path comes from the kind of file the path
  // names and not from its content.
  pvrtest::PvrFile texture;
  texture.pixelByte = pvrtest::kByteRGB565;
  texture.typeByte = pvrtest::kTypeRectangle;
  texture.width = 4;
  texture.height = 4;
  // 32 bytes of pixel data: 16 pixels at two bytes each for RGB565.
  texture.data = pvrtest::PseudoRandomBytes(32, 1);
  return pvrtest::Build(texture);
}

// One path and the result that every entry point must return for it.
struct Case {
  std::string path;  // UTF-8
  PvrResult expected;
};

// Runs every entry point on every path; EXPECT_EQ lets the remaining combinations run after one
// fails, and SCOPED_TRACE puts the path and entry point name in the message.
void ExpectResults(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    for (const EntryPoint &entry : EntryPoints()) {
      SCOPED_TRACE(c.path + " " + entry.name);
      EXPECT_EQ(c.expected, entry.call(c.path.c_str()));
    }
  }
}

#ifdef _WIN32

class OpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test processes apart; remove_all first clears what a run with
    // the same id left behind, since create_directory returns false for a directory that already
    // exists.
    dir_ = fs::temp_directory_path() /
           ("texmill-open-" + std::to_string(_getpid()));
    fs::remove_all(dir_);
    ASSERT_TRUE(fs::create_directory(dir_));
  }
  void TearDown() override {
    // The error_code overload keeps TearDown from throwing when removal fails.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // u8path reads the name as UTF-8 rather than in the ANSI code page, and the joined path is
  // returned in UTF-8, the form the library's path arguments take.
  std::string Path(const char *utf8Name) const {
    return (dir_ / fs::u8path(utf8Name)).u8string();
  }
  fs::path dir_;
};

TEST_F(OpenTest, OnlyRegularFilesAreRead) {
  const char *unicode =  // katakana "tekusucha"
      "\xe3\x83\x86\xe3\x82\xaf\xe3\x82\xb9\xe3\x83\x81\xe3\x83\xa3.pvr";
  pvrtest::WriteFile(Path("texture.pvr"), Texture());
  pvrtest::WriteFile(Path(unicode), Texture());
  // A directory whose name looks like a texture file; it must still give PVR_ERR_OPEN.
  fs::create_directory(dir_ / "folder.pvr");
  // A named pipe, waiting for a client.
  const std::string pipePath =
      "\\\\.\\pipe\\texmill-open-" + std::to_string(_getpid()) + ".pvr";
  // The pipe lives in the pipe namespace rather than in dir_; the process id keeps its name
  // distinct, and it exists only while this handle is open.
  const HANDLE pipe =
      CreateNamedPipeW(fs::u8path(pipePath).c_str(), PIPE_ACCESS_DUPLEX,
                       PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);

  ExpectResults({
      {Path("texture.pvr"), PVR_OK},
      // Names outside the ANSI code page: UTF-8, opened by their UTF-16 form.
      {Path(unicode), PVR_OK},
      {Path("folder.pvr"), PVR_ERR_OPEN},
      {Path("missing.pvr"), PVR_ERR_OPEN},
      // Not UTF-8: no file has this name.
      {Path("texture.pvr") + "\xff", PVR_ERR_OPEN},
      {pipePath, PVR_ERR_OPEN},
      // A device: reads as empty.
      {"NUL", PVR_ERR_OPEN},
  });
  // Closed only after every path has been tried, because the pipe must exist while the entry
  // points try to open it.
  CloseHandle(pipe);
}

#else

class OpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place and creates the directory, returning null on
    // failure, so the name must be a writable array and not a string literal.
    char name[] = "/tmp/texmill-open-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

TEST_F(OpenTest, OnlyRegularFilesAreRead) {
  pvrtest::WriteFile(dir_ / "texture.pvr", Texture());
  // Symlink targets are relative, so they resolve inside dir_: link.pvr reaches the regular file,
  // fifo-link.pvr reaches the FIFO, and dangling.pvr names a file that is never created.
  fs::create_symlink("texture.pvr", dir_ / "link.pvr");
  // Opening a FIFO for reading normally blocks until a writer appears, which is why the alarm
  // below puts a bound on the checks.
  ASSERT_EQ(0, mkfifo((dir_ / "fifo.pvr").c_str(), 0600));
  fs::create_symlink("fifo.pvr", dir_ / "fifo-link.pvr");
  fs::create_directory(dir_ / "folder.pvr");
  fs::create_symlink("missing.pvr", dir_ / "dangling.pvr");

  // A listening Unix socket.
  const int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(socketFd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (dir_ / "socket.pvr").string();
  // sun_path is a fixed array, and the path plus its terminating NUL must fit; the strict
  // less-than checks this before strcpy.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  // bind creates socket.pvr as a socket inode in dir_, so the path exists but names no regular
  // file.
  ASSERT_EQ(0, bind(socketFd, reinterpret_cast<sockaddr *>(&address),
                    sizeof address));
  ASSERT_EQ(0, listen(socketFd, 1));

  alarm(30);  // an open that waits fails the test instead of hanging it
  ExpectResults({
      {(dir_ / "texture.pvr").string(), PVR_OK},
      {(dir_ / "link.pvr").string(), PVR_OK},
      {(dir_ / "fifo.pvr").string(), PVR_ERR_OPEN},
      {(dir_ / "fifo-link.pvr").string(), PVR_ERR_OPEN},
      {socketPath, PVR_ERR_OPEN},
      {(dir_ / "folder.pvr").string(), PVR_ERR_OPEN},
      {(dir_ / "dangling.pvr").string(), PVR_ERR_OPEN},
      {(dir_ / "missing.pvr").string(), PVR_ERR_OPEN},
      // Character devices: one that reads as empty, one that never ends.
      {"/dev/null", PVR_ERR_OPEN},
      {"/dev/zero", PVR_ERR_OPEN},
  });
  // Cancels the pending alarm so that SIGALRM cannot fire during later tests.
  alarm(0);
  // Closing the descriptor leaves socket.pvr in place; TearDown's remove_all deletes it along with
  // the rest of dir_.
  close(socketFd);
}

#endif

}  // namespace
