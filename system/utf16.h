// File names on Windows: Texmill keeps every name in UTF-8 and converts it to
// UTF-16 at the Windows API, whose wide-character functions reach every file
// (the ANSI ones turn characters outside the code page into '?'). Header
// only, and WideText needs nothing of the C++ library, so that the texture
// library can use it too.
#ifndef TEXMILL_SYSTEM_UTF16_H
#define TEXMILL_SYSTEM_UTF16_H

#ifdef _WIN32

#include <windows.h>

#include <cstdlib>
#include <string>

namespace utf16 {

// A UTF-16 copy of a NUL-terminated UTF-8 text, in a buffer from malloc that
// the object frees. get() is null when the text is not valid UTF-8 (no file
// has such a name) or memory ran out.
class WideText {
 public:
  explicit WideText(const char *utf8) {
    if (utf8 == nullptr) return;
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (length <= 0) return;
    text_ = static_cast<wchar_t *>(
        std::malloc(sizeof(wchar_t) * static_cast<size_t>(length)));
    if (text_ != nullptr &&
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, text_,
                            length) != length) {
      std::free(text_);
      text_ = nullptr;
    }
  }
  ~WideText() { std::free(text_); }
  WideText(const WideText &) = delete;
  WideText &operator=(const WideText &) = delete;

  const wchar_t *get() const { return text_; }
  // Hands the buffer over; the caller releases it with free.
  wchar_t *release() {
    wchar_t *text = text_;
    text_ = nullptr;
    return text;
  }

 private:
  wchar_t *text_ = nullptr;
};

// The UTF-8 form of a UTF-16 text of the given length (in code units), or
// of a NUL-terminated one. A lone surrogate, which a Windows file name may
// hold, becomes U+FFFD.
inline std::string Utf8Of(const wchar_t *text, int length = -1) {
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, &utf8[0], size, nullptr, nullptr);
  if (length < 0) utf8.pop_back();  // the converted NUL
  return utf8;
}

}  // namespace utf16

#endif  // _WIN32

#endif
