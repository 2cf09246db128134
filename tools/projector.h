// vxm projector: a movie bound to the vorla program as one executable file.
#pragma once

#include <ostream>
#include <string>

namespace vorla::tools {

int RunProjector(int argc, char** argv, std::ostream& out, std::ostream& err);

// The vorla program to copy when no --player is given: "vorla" beside the
// running program, then in the build's host folder beside its own folder
// (build/tools/vxm finds build/host/vorla), then on PATH. Empty when none is
// an executable file.
std::string FindPlayerProgram();

}  // namespace vorla::tools
