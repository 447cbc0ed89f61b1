// The library's version and the texts of its results.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <set>
#include <string>

#include "texmill/pvr.h"

namespace {

// The generated header, the library and the build's project version give one
// and the same version.
TEST(Version, HeaderLibraryAndProjectAgree) {
  EXPECT_STREQ(TEXMILL_VERSION_STRING, TEXMILL_PROJECT_VERSION);
  EXPECT_STREQ(PvrVersionString(), TEXMILL_VERSION_STRING);
  EXPECT_EQ(std::to_string(TEXMILL_VERSION_MAJOR) + "." +
                std::to_string(TEXMILL_VERSION_MINOR) + "." +
                std::to_string(TEXMILL_VERSION_PATCH),
            TEXMILL_VERSION_STRING);
}

TEST(ResultString, OneTextPerResultAndOneForEverythingElse) {
  const PvrResult known[] = {PVR_OK,           PVR_ERR_OPEN,
                             PVR_ERR_MEMORY,   PVR_ERR_READ,
                             PVR_ERR_UNSUPPORTED, PVR_ERR_ARGUMENT,
                             PVR_ERR_WRITE};
  const std::string unknown = PvrResultString(PVR_ERR_WRITE + 1);
  EXPECT_EQ(unknown, "unknown result code");
  std::set<std::string> texts;
  for (PvrResult result : known) {
    const char *text = PvrResultString(result);
    ASSERT_NE(text, nullptr) << result;
    EXPECT_GT(std::strlen(text), 0u) << result;
    EXPECT_NE(text, unknown) << result;
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), std::size(known));  // no two results share a text
  EXPECT_STREQ(PvrResultString(PVR_OK), "success");
  EXPECT_STREQ(PvrResultString(PVR_ERR_MEMORY), "out of memory");
  for (PvrResult other : {int32_t{-1}, int32_t{100}, INT32_MIN, INT32_MAX})
    EXPECT_EQ(PvrResultString(other), unknown) << other;
}

}  // namespace
