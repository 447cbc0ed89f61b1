// Owning pointers for buffers that come from malloc: those the texture
// library and the PNG reader hand over, and row arrays made for libpng.
#ifndef TEXMILL_PNG_OUTPUT_MALLOC_PTR_H
#define TEXMILL_PNG_OUTPUT_MALLOC_PTR_H

#include <cstdlib>
#include <memory>

namespace texmill {

struct FreeDeleter {
  void operator()(void *buffer) const { std::free(buffer); }
};
template <class T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

}  // namespace texmill

#endif
