// vxm render: a movie played headless, written as one PNG per frame period.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace vorla::tools {

int RunRender(int argc, char** argv, std::ostream& out, std::ostream& err);

// DIR/00001.png: the frame number in at least five digits, more when needed.
std::string FrameFileName(const std::string& dir, uint64_t number);

}  // namespace vorla::tools
