// vxm render: a movie played headless, written as one PNG per frame period.
#pragma once

#include <ostream>

namespace vorla::tools {

int RunRender(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace vorla::tools
