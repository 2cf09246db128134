// The ADPCM tables of the movie format's sound codec: the 89 step sizes of
// IMA ADPCM and, per code size (2 to 5 bits), how a code's magnitude moves
// the step index. The decoder (sound/) and the writer's encoder
// (authoring/) share them.
#pragma once

#include <cstdint>

namespace vorla {

extern const int32_t kAdpcmSteps[89];
// The index changes for `codeSize` (2..5), indexed by magnitude (0 up to
// 2^(codeSize-1) - 1); null for another size.
const int8_t* AdpcmIndexTable(int32_t codeSize);

}  // namespace vorla
