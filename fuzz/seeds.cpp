// Writes the seed corpus of every fuzz target, built with the movie writer:
//   fuzz_seeds DIR   ->   DIR/<target>/<seed>.vxm
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "authoring/movie_writer.h"
#include "core/tag_codes.h"

using namespace vorla;

namespace {

bool Save(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream f(dir + "/" + name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

// A tag body holding one of each common record.
std::vector<uint8_t> RecordsBody() {
    BitWriter w;
    WriteRect(w, {-200, 11000, -5, 8000});
    WriteMatrix(w, {0x18000, 0x100, -0x200, -0x10000, 1234, -4321});
    ColorTransform ct{3, 128, -20, 256, 10, 300, 0, -128, 255};
    WriteColorTransform(w, ct, true);
    WriteColorTransform(w, ct, false);
    WriteRGB(w, 0xFF112233);
    WriteRGBA(w, 0x80445566);
    SoundInfoRecord info;
    info.flags = 0x2F;
    info.inPoint = 100;
    info.outPoint = 90000;
    info.loopCount = 3;
    for (uint32_t i = 0; i < 10; i++)
        info.envelope.push_back({i * 1000, static_cast<uint16_t>(i * 3000), 32768});
    WriteSoundInfo(w, info);
    w.WriteString("label");
    return w.Take();
}

std::vector<std::vector<uint8_t>> TagStreamSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    {
        MovieWriter m;
        m.AddTag(TagBackground, BackgroundBody(0xFFFFFFFF));
        m.AddTag(TagPlace2, RecordsBody());
        m.AddTag(TagShape, std::vector<uint8_t>(100, 0x5A));
        m.ShowFrame();
        m.AddTag(TagFrameLabel, FrameLabelBody("two"));
        m.AddTag(TagStartSound, RecordsBody(), TagForm::Long);
        m.ShowFrame();
        seeds.push_back(m.Finish());
    }
    {
        TagStream inner;
        inner.AddTag(TagPlace2, RecordsBody());
        inner.ShowFrame();
        TagStream outer;
        outer.AddTag(TagSprite, SpriteBody(2, inner));
        outer.ShowFrame();
        outer.ShowFrame();
        MovieWriter m;
        m.AddTag(TagSprite, SpriteBody(1, outer));
        m.ShowFrame();
        seeds.push_back(m.Finish());
    }
    {
        MovieWriter m;  // no TagEnd, wide frame rectangle
        m.frameRect = {-(1 << 30), (1 << 30) - 1, 0, 20};
        m.ShowFrame();
        m.ShowFrame();
        seeds.push_back(m.Finish({.appendEnd = false}));
    }
    {
        MovieWriter m;  // declares more than it holds
        m.AddTag(TagShape, std::vector<uint8_t>(40, 1));
        m.ShowFrame();
        seeds.push_back(m.Finish({.declaredLength = 4000}));
    }
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    std::string dir = std::string(argv[1]) + "/tag_stream";
    ::mkdir(argv[1], 0755);
    ::mkdir(dir.c_str(), 0755);
    auto seeds = TagStreamSeeds();
    for (size_t i = 0; i < seeds.size(); i++) {
        if (!Save(dir, "seed" + std::to_string(i) + ".vxm", seeds[i])) {
            std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", dir.c_str());
            return 1;
        }
    }
    return 0;
}
