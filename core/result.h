// The small results the loader and the frame logic share. Errors are
// negative, and final: a movie that is no movie or ran out of memory stays
// so, and later data is ignored.
#pragma once

#include <cstdint>

namespace vorla {

enum class Result : int32_t {
    kOk = 0,
    kIncomplete = 1,  // try again after more data
    kEnd = 2,
    kNotMovie = -1,
    kOutOfMemory = -2,
};

constexpr bool IsError(Result r) {
    return static_cast<int32_t>(r) < 0;
}

}  // namespace vorla
