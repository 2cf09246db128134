/*
 * Loads a movie, walks its tags and turns the findings into a result word, an exit code and a list
 * of problem lines. InspectMovie works in stages: a read failure or a load failure ends it early,
 * and otherwise the walk's findings are weighed against the declared length. The caller's visitor
 * sees the same walk, because its callbacks are wrapped rather than replaced. ReportProblems
 * prints the collected lines afterwards, in the order they were added.
 */
#include "tools/inspect.h"

namespace vorla::tools {

namespace {

std::string TagAt(const WalkEnd& end) {
    std::string s = "offset " + std::to_string(end.offset);
    // A negative code means there is no tag to name, so the offset stands alone.
    if (end.code >= 0) s += " (" + TagDisplayName(static_cast<uint32_t>(end.code)) + ")";
    return s;
}

}  // namespace

bool IsNotMovie(const Movie& movie) {
    // A negative length means that none was accepted. Otherwise, 12 bytes declared and 12
    // available without a parsed header can never be completed, while 12 of 5000 is only a
    // truncation.
    return movie.declaredLength < 0 ||
           (!movie.headerParsed && movie.available == static_cast<uint32_t>(movie.declaredLength));
}

bool InspectMovie(const std::string& path, Movie& movie, Inspection& in,
                  const WalkVisitor& visitor) {
    if (!LoadMovieFile(path, movie, in.file)) {
        in.problems.push_back("cannot read: " + in.file.readError);
        in.exitCode = kExitCannotRead;
        return false;
    }
    std::string failure = DescribeLoadFailure(movie, in.file);
    if (!failure.empty()) {
        // Without a buffer (a bad or short file header, or no memory for it),
        // or with a whole file too short for a movie header, there is no movie
        // to look at; a movie header merely not arrived yet is a truncation.
        const bool notMovie = IsNotMovie(movie);
        in.exitCode = notMovie ? kExitNotMovie : kExitDamaged;
        in.result = notMovie ? "not a movie" : "incomplete";
        in.reason = failure;
        in.problems.push_back((notMovie ? "not a movie: " : "truncated: ") + failure);
        return true;
    }

    // Findings from inside sprites wait here, so that the top-level problem can be listed before
    // them.
    std::vector<std::string> inner;
    WalkVisitor v = visitor;
    v.streamEnd = [&](int depth, const WalkEnd& end) {
        if (visitor.streamEnd) visitor.streamEnd(depth, end);
        // The top level's own end is left out here, as WalkMovieTags returns it in in.end.
        if (depth > 0 && end.kind == WalkEnd::kIncomplete)
            inner.push_back("the tag at " + TagAt(end) +
                            " runs past the end of its sprite at offset " +
                            std::to_string(end.limit));
    };
    v.frameEnd = [&](int depth, int32_t frame) {
        if (visitor.frameEnd) visitor.frameEnd(depth, frame);
        // Frames of sprites are passed on to the caller but must not overwrite the movie's own
        // last frame.
        if (depth == 0) in.lastFrame = frame;
    };
    v.nestingTooDeep = [&](int depth, uint32_t offset) {
        if (visitor.nestingTooDeep) visitor.nestingTooDeep(depth, offset);
        inner.push_back("sprites nested deeper than " + std::to_string(kMaxSpriteNesting) +
                        " at offset " + std::to_string(offset) + " are not followed");
    };
    in.end = WalkMovieTags(movie, v);

    // The cast keeps the value: DescribeLoadFailure gives a reason for any negative length, so
    // such a movie has returned above.
    const uint64_t declared = static_cast<uint64_t>(movie.declaredLength);
    if (movie.available < declared) {
        std::string s = "truncated";
        if (in.end.kind == WalkEnd::kIncomplete) s += " at " + TagAt(in.end);
        s += ": " + std::to_string(movie.available) + " of " + std::to_string(declared) +
             " declared bytes present (" + std::to_string(declared - movie.available) + " missing)";
        in.result = "incomplete";
        in.problems.push_back(s);
    } else if (in.end.kind == WalkEnd::kIncomplete) {
        std::string s = "the tag at " + TagAt(in.end) + " runs past the end of the movie";
        // A neededEnd of 0 gives no end to report, so the detail is left out.
        if (in.end.neededEnd > 0)
            s += " (it ends at " + std::to_string(in.end.neededEnd) + ", the movie at " +
                 std::to_string(declared) + ")";
        in.problems.push_back(s);
    }
    in.problems.insert(in.problems.end(), inner.begin(), inner.end());
    // Surplus bytes alone make a file damaged: 5003 bytes with 5000 declared reports 3.
    if (in.file.bytes > declared) {
        const uint64_t surplus = in.file.bytes - declared;
        in.problems.push_back(Bytes(surplus) + " after the declared length of " +
                              std::to_string(declared) + (surplus == 1 ? " is" : " are") +
                              " ignored");
    }
    if (!in.problems.empty()) in.exitCode = kExitDamaged;
    // "incomplete" was set above and is kept, though its exit code is the same as for "damaged".
    if (!*in.result) in.result = in.problems.empty() ? "complete" : "damaged";
    return true;
}

void ReportProblems(const Inspection& in, std::ostream& err) {
    // A fetch error is a whole line already. The return also keeps it from appearing twice, as
    // InspectMovie put the same text into problems.
    if (!in.file.fetchError.empty()) {
        err << "vxm: " << in.file.fetchError << "\n";
        return;
    }
    for (const std::string& p : in.problems)
        err << "vxm: " << in.file.path << ": " << p << "\n";
}

}  // namespace vorla::tools
