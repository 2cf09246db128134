// What `vxm info` and `vxm dump` share: loading the file, walking its tags,
// and judging what is wrong with it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "core/movie.h"
#include "tools/movie_file.h"
#include "tools/tag_walk.h"

namespace vorla::tools {

struct Inspection {
    MovieFile file;
    WalkEnd end;                        // how the top-level walk ended
    std::string reason;                 // why it is not a movie, if it is not
    std::vector<std::string> problems;  // one line each, most important first
    int exitCode = kExitOk;
    // "complete" (exit code 0), "incomplete" (bytes missing), "damaged" (all
    // there, but something is wrong) or "not a movie"; empty when the file
    // could not be read.
    const char* result = "";
    // The last top-level frame whose TagShowFrame arrived, counted from 0 as
    // vxm dump and vxm tree count frames; -1 for none.
    int32_t lastFrame = -1;
};

// True when the loaded bytes can never become a movie, however many arrive.
bool IsNotMovie(const Movie& movie);

// Loads the movie and walks its tags with `visitor` (which may be empty).
// Returns false when the file could not be read; `err` then has the message.
bool InspectMovie(const std::string& path, Movie& movie, Inspection& inspection,
                  const WalkVisitor& visitor);

// Prints "vxm: FILE: problem" for each problem.
void ReportProblems(const Inspection& inspection, std::ostream& err);

int RunInfo(int argc, char** argv, std::ostream& out, std::ostream& err);
int RunDump(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace vorla::tools
