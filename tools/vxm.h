// The vxm command-line toolkit: inspect, and later render and build, movies.
#pragma once

#include <ostream>

namespace vorla::tools {

// Runs vxm with the given arguments (argv[0] is the program name).
int VxmMain(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace vorla::tools
