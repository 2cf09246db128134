// Builds the demo movie that scripts/play shows: a 550 x 400 stage at 12
// frames per second, with a background, labelled scenes and a sprite that
// runs its own timeline.
//   make_demo OUT.vxm
#include <cstdio>
#include <fstream>
#include <vector>

#include "authoring/movie_writer.h"
#include "core/tag_codes.h"

using namespace vorla;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo OUT.vxm\n");
        return 2;
    }
    MovieWriter movie;
    movie.version = 1;
    movie.frameRect = {0, 550 * 20, 0, 400 * 20};
    movie.frameRate = FrameRate(12);
    movie.AddTag(TagBackground, BackgroundBody(0xFFF0E0D0));

    // A sprite of eight frames that loops on its own.
    TagStream spinner;
    for (int i = 0; i < 8; i++)
        spinner.ShowFrame();
    movie.AddTag(TagSprite, SpriteBody(1, spinner));

    const char* scenes[] = {"intro", "middle", "finale"};
    for (const char* scene : scenes) {
        movie.AddTag(TagFrameLabel, FrameLabelBody(scene));
        for (int i = 0; i < 12; i++)
            movie.ShowFrame();
    }

    std::vector<uint8_t> bytes = movie.Finish();
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "make_demo: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
