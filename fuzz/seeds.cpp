// Writes the seed corpus of every fuzz target, built with the movie writer:
//   fuzz_seeds DIR   ->   DIR/tag_stream/<seed>.vxm, DIR/shape/<seed>.bin
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "../tests/text/text_fixture.h"
#include "authoring/actions.h"
#include "authoring/bitmaps.h"
#include "authoring/display_tags.h"
#include "authoring/morph_shapes.h"
#include "authoring/movie_writer.h"
#include "authoring/shapes.h"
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

std::vector<uint8_t> LifetimeMovie();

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
    seeds.push_back(LifetimeMovie());
    return seeds;
}

// The shape target's 14-byte prefix (see shape_fuzz.cpp), then the body.
std::vector<uint8_t> ShapeSeed(uint8_t flags, const Matrix& m, uint8_t colorTransform,
                               const std::vector<uint8_t>& body) {
    std::vector<uint8_t> seed = {flags};
    for (int32_t v : {m.a, m.b, m.c, m.d, m.tx, m.ty}) {
        const int32_t s16 = v / 16;
        seed.push_back(static_cast<uint8_t>(s16));
        seed.push_back(static_cast<uint8_t>(s16 >> 8));
    }
    seed.push_back(colorTransform);
    seed.insert(seed.end(), body.begin(), body.end());
    return seed;
}

std::vector<std::vector<uint8_t>> ShapeSeeds() {
    const Matrix identity = {0x10000, 0, 0, 0x10000, 0, 0};
    const Matrix quarter = {0x40000 / 20, 0, 0, 0x40000 / 20, 160, 320};  // twips to 1/4 px
    const Matrix rotated = {0xB505, 0xB505, -0xB505, 0xB505, 4000, -800};
    const Matrix farLeft = {0x10000, 0, 0, 0x10000, -60000, 0};
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(ShapeSeed(0, quarter, 0,
                              RectangleShape({0, 2000, 0, 1000}, SolidFill(0xFF3366CC), false,
                                             LineStyle{40, 0xFF000000})));
    seeds.push_back(ShapeSeed(
        2 | 8, rotated, 200,
        EllipseShape(1000, 1000, 900, 600,
                     RadialGradient({0x8000, 0, 0, 0x8000, 1000, 1000},
                                    {{0, 0x80FF0000}, {128, 0xFF00FF00}, {255, 0xFF0000FF}}),
                     true)));
    {
        ShapeWriter w;
        w.AddFill(BitmapFill(2, {0x140000, 0, 0, 0x140000, 0, 0}));
        w.AddFill(LinearGradient(identity, {{0, 0xFF000000}, {255, 0xFFFFFFFF}}));
        w.AddLine({20, 0xFF0000FF});
        AddPath(w, {{0, 0}, {3000, 0, Point{1500, -2000}}, {3000, 3000}, {0, 3000}}, 1, 2, 1);
        w.MoveTo(500, 500).CurveTo(-20000, 900, 700, 2500);
        StyleChange c;
        c.newStyles = true;
        c.fills = {SolidFill(0xFF00FFFF)};
        c.lines = {{100, 0xFFFF00FF}};
        w.Change(c);
        AddEllipse(w, 1500, 1500, 500, 500, 1, 0, 1);
        seeds.push_back(ShapeSeed(1, farLeft, 0, w.Finish()));
        seeds.push_back(ShapeSeed(1 | 4, identity, 0, w.Finish()));
    }
    {
        ShapeWriter w;
        for (int i = 0; i < 300; i++)
            w.AddFill(SolidFill(0xFF000000u | static_cast<uint32_t>(i * 7919)));
        for (int i = 0; i < 40; i++)
            AddPath(w, {{i * 100, 0}, {i * 100 + 90, 9000}, {i * 100, 9000}},
                    static_cast<uint32_t>(i * 7 + 1));
        seeds.push_back(ShapeSeed(0, quarter, 0, w.Finish()));
    }
    return seeds;
}

// Morph bodies (what follows the two bounds rectangles).
std::vector<std::vector<uint8_t>> MorphSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(MorphRectangles({0, 1000, 0, 1000}, {500, 3500, 200, 2200},
                                    MorphSolidFill(0xFF0000FF, 0x80FF0000),
                                    MorphLineStyle{0, 60, 0xFF000000, 0xFF00FF00}));
    {
        MorphShapeWriter w;
        w.AddFill(MorphRadialGradient(
            {0x8000, 0, 0, 0x8000, 500, 500}, {0x20000, 0x1000, 0, 0x10000, 1500, 900},
            {{0, 0xFF0000FF, 30, 0x00FF0000}, {255, 0xFF00FF00, 200, 0xFFFFFFFF}}));
        w.AddFill(
            MorphBitmapFill(2, {0x140000, 0, 0, 0x140000, 0, 0}, {0x10000, 0, 0, 0x10000, 0, 0}));
        w.AddFill(MorphLinearGradient({0x10000, 0, 0, 0x10000, 0, 0}, {0x100, 0, 0, 0x100, 0, 0},
                                      {{0, 0xFF000000, 0, 0xFF000000}}));
        w.AddLine({40, 0, 0xFF0000FF, 0xFF0000FF});
        AddPath(w.Start(), {{0, 0}, {3000, 0, Point{1500, -2000}}, {3000, 3000}, {0, 3000}}, 1, 2,
                1);
        AddEllipse(w.Start(), 1500, 1500, 500, 500, 3, 1, 1);
        AddPath(w.End(), {{-9000, 0}, {30000, 0, Point{0, 9000}}, {3000, 3000}, {0, 30000}}, 1, 2,
                1);
        AddEllipse(w.End(), 1500, 1500, 5000, 100, 3, 1, 1);
        seeds.push_back(w.Finish());
    }
    return seeds;
}

// The bitmap target's selector byte (0 TagBitsJpeg with a u16 tables
// length and the tables first, 1 TagBitsJpeg2, 2 TagBitsJpeg3,
// 3 TagBitsLossless, 4 TagBitsLossless2), then the body.
std::vector<std::vector<uint8_t>> BitmapSeeds() {
    RgbaImage image = RgbaImage::Filled(13, 9, 0xFF3080C0);
    for (uint32_t i = 0; i < image.rgba.size(); i += 4) {
        image.rgba[i] = static_cast<uint8_t>(i * 7);
        image.rgba[i + 3] = static_cast<uint8_t>(255 - i);
    }
    auto seed = [](uint8_t selector, const std::vector<uint8_t>& body) {
        std::vector<uint8_t> s = {selector};
        s.insert(s.end(), body.begin(), body.end());
        return s;
    };
    std::vector<std::vector<uint8_t>> seeds;
    {
        const std::vector<uint8_t> tables = JpegTablesBody(60);
        std::vector<uint8_t> s = {0, static_cast<uint8_t>(tables.size()),
                                  static_cast<uint8_t>(tables.size() >> 8)};
        s.insert(s.end(), tables.begin(), tables.end());
        const std::vector<uint8_t> body = BitsJpegBody(1, image, 60);
        s.insert(s.end(), body.begin(), body.end());
        seeds.push_back(s);
    }
    seeds.push_back(seed(1, BitsJpeg2Body(1, image, 75)));
    std::vector<uint8_t> wrapped = {0xFF, 0xD9, 0xFF, 0xD8};
    const std::vector<uint8_t> plain = JpegStream(image, 40);
    wrapped.insert(wrapped.end(), plain.begin(), plain.end());
    seeds.push_back(seed(1, BitsJpeg2Body(1, wrapped)));
    seeds.push_back(seed(2, BitsJpeg3Body(1, image, 50)));
    const RgbaImage two = RgbaImage::Filled(17, 3, 0xFF0000FF);
    for (uint8_t format = 0; format <= 5; format++) {
        const RgbaImage& source = format <= 2 ? two : image;
        seeds.push_back(seed(3, BitsLosslessBody(1, source, format, false)));
        seeds.push_back(seed(4, BitsLosslessBody(1, source, format, true)));
    }
    return seeds;
}

// Whole movies for the toolkit's readers: sprites inside sprites, labels,
// named objects (names in the ANSI code page, not UTF-8), a morph and a
// shape that play, surplus bytes, a cut-off tag and a tag running past the
// end.
std::vector<std::vector<uint8_t>> ToolsSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    const Rect box = {0, 400, 0, 400};
    MovieWriter m;
    m.AddTag(TagBackground, BackgroundBody(0xFF336699));
    m.AddTag(TagShape, ShapeBody(1, box, RectangleShape(box, SolidFill(0xFF0000FF))));
    TagStream inner;
    Place2 shape;
    shape.depth = 1;
    shape.characterId = 1;
    shape.name = "caf\xE9";
    inner.AddTag(TagPlace2, Place2Body(shape));
    inner.ShowFrame();
    inner.ShowFrame();
    TagStream outer;
    outer.AddTag(TagSprite, SpriteBody(3, inner));
    outer.ShowFrame();
    m.AddTag(TagSprite, SpriteBody(2, outer));
    m.AddTag(TagFrameLabel, FrameLabelBody("start"));
    Place2 sprite;
    sprite.depth = 2;
    sprite.characterId = 2;
    sprite.name = "walker \"one\"";
    sprite.colorTransform = ColorTransform{3, 128, 10, 256, 0, 256, -5, 300, 0};
    m.AddTag(TagPlace2, Place2Body(sprite));
    m.ShowFrame();
    m.AddTag(TagMorphShape,
             MorphShapeBody(
                 4, box, {0, 800, 0, 800},
                 MorphRectangles(box, {0, 800, 0, 800}, MorphSolidFill(0xFF00FF00, 0xFF0000FF),
                                 MorphLineStyle{20, 40, 0xFF000000, 0xFF000000})));
    Place2 morph;
    morph.depth = 3;
    morph.characterId = 4;
    morph.ratio = 30000;
    m.AddTag(TagPlace2, Place2Body(morph));
    m.AddTag(47, std::vector<uint8_t>(3, 0));  // a code without a handler
    m.ShowFrame();
    const std::vector<uint8_t> whole = m.Finish();
    seeds.push_back(whole);
    std::vector<uint8_t> longer = whole;
    longer.insert(longer.end(), 5, 0xEE);
    seeds.push_back(longer);
    seeds.push_back(std::vector<uint8_t>(whole.begin(), whole.end() - 7));
    MovieWriter overrun;
    overrun.ShowFrame();
    overrun.tags.AddRaw({0xBF, 0x00, 1, 2, 3});
    seeds.push_back(overrun.Finish({.appendEnd = false}));
    return seeds;
}

Place2 PlaceNew(uint16_t depth, uint16_t id, int32_t x = 0, int32_t y = 0) {
    return Place2{.depth = depth, .characterId = id, .matrix = Translate(x, y)};
}

Place2 MoveTo(uint16_t depth, int32_t x, int32_t y) {
    return Place2{.depth = depth, .move = true, .matrix = Translate(x, y)};
}

// A movie whose objects come and go: shapes (one with a bitmap fill), a
// morph, nested sprites, a clip layer, removes and frees of characters still
// on stage, a definition reusing a freed id, and a loop back to frame 0.
std::vector<uint8_t> LifetimeMovie() {
    MovieWriter m;
    m.frameRect = {0, 4000, 0, 3000};
    const Rect square{0, 800, 0, 800};
    m.AddTag(TagBitsLossless2, BitsLosslessBody(5, RgbaImage::Filled(6, 4, 0xC04080F0), 5, true));
    m.AddTag(TagShape, ShapeBody(1, square, RectangleShape(square, SolidFill(0xFF3366CC))));
    m.AddTag(TagShape3,
             ShapeBody(2, square,
                       RectangleShape(square, BitmapFill(5, {0x140000, 0, 0, 0x140000, 0, 0}), true,
                                      LineStyle{40, 0xFF000000})));
    const Rect wide{0, 2400, 200, 1600};
    m.AddTag(TagMorphShape,
             MorphShapeBody(3, square, wide,
                            MorphRectangles(square, wide, MorphSolidFill(0xFF00FF00, 0x80FF0000))));
    TagStream inner;
    inner.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1)));
    inner.ShowFrame();
    inner.AddTag(TagPlace2, Place2Body(MoveTo(1, 400, 0)));
    inner.ShowFrame();
    m.AddTag(TagSprite, SpriteBody(6, inner));
    TagStream outer;
    outer.AddTag(TagPlace2, Place2Body(PlaceNew(1, 6)));
    outer.AddTag(TagPlace2, Place2Body(PlaceNew(2, 2, 200, 0)));
    outer.ShowFrame();
    m.AddTag(TagSprite, SpriteBody(7, outer));
    Place2 mask = PlaceNew(1, 1, 1000, 1000);
    mask.clipDepth = 3;
    m.AddTag(TagPlace2, Place2Body(mask));
    m.AddTag(TagPlace2, Place2Body(PlaceNew(2, 2)));
    Place2 named = PlaceNew(3, 7, 500, 500);
    named.name = "clip";
    m.AddTag(TagPlace2, Place2Body(named));
    m.AddTag(TagPlace2, Place2Body(PlaceNew(4, 3)));
    m.ShowFrame();
    Place2 morphing = MoveTo(4, 100, 100);
    morphing.ratio = 0x8000;
    m.AddTag(TagPlace2, Place2Body(morphing));
    m.AddTag(TagFreeCharacter, FreeCharacterBody(2));
    m.AddTag(TagFreeCharacter, FreeCharacterBody(0xFFFE));
    m.AddTag(TagShape, ShapeBody(2, wide, RectangleShape(wide, SolidFill(0xFFFF8000))));
    m.AddTag(TagPlace2, Place2Body(PlaceNew(5, 2)));
    m.ShowFrame();
    m.AddTag(TagRemove2, Remove2Body(2));
    m.AddTag(TagRemove2, Remove2Body(3));
    m.AddTag(TagPlace2, Place2Body(PlaceNew(3, 6)));
    m.ShowFrame();
    return m.Finish();
}

// The display operations target: a quality byte and a format byte, then
// operations: a selector (see display_ops_fuzz.cpp) and its argument bytes.
// Ids are written as id - 1, depths as depth - 1 (0x80 | i for script depth
// i), targets as their index among the objects with timelines of their own
// in drawing order (0 is level 0's root).
struct Ops {
    std::vector<uint8_t> bytes;
    Ops& Op(std::initializer_list<uint8_t> op) {
        bytes.insert(bytes.end(), op);
        return *this;
    }
};

std::vector<std::vector<uint8_t>> DisplayOpsSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    // Definitions and places, then clips duplicated, emptied, loaded into and
    // removed, a free of a sprite on stage and a definition reusing its id,
    // going back, and a level loaded and unloaded.
    Ops a;
    a.Op({1, 3});                                // high quality, 32-bit pixels
    a.Op({0, 0, 0x12});                          // shape 1
    a.Op({2, 4, 9});                             // bitmap 5
    a.Op({0, 1, 0x45, 4});                       // shape 2 filled with bitmap 5
    a.Op({1, 2, 2, 0, 0, 0x11, 6, 0x02});        // sprite 3: places shape 1, moves it
    a.Op({3, 3});                                // morph 4
    a.Op({4, 0, 2, 0x21, 2});                    // sprite 3 at depth 1, named
    a.Op({4, 1, 0, 0x05, 0x0C});                 // shape 1 at depth 2, clipping to 3
    a.Op({5, 2, 3, 0x80, 1});                    // morph 4 at depth 3 with a ratio
    a.Op({9});                                   // frame
    a.Op({11, 1, 0x80});                         // duplicate the sprite to a script depth
    a.Op({13, 2});                               // empty the copy
    a.Op({11, 2, 0x81});                         // duplicate the empty clip
    a.Op({8, 2});                                // free sprite 3 while it plays
    a.Op({0, 2, 0x30});                          // shape 3 reuses the id
    a.Op({4, 4, 2, 0, 0});                       // shape 3 at depth 5
    a.Op({9}).Op({18});                          // frame, draw
    a.Op({14, 1, 1});                            // load a movie into the sprite
    a.Op({12, 2}).Op({12, 2});                   // remove both copies
    a.Op({15, 0, 0});                            // level 0 back to frame 0
    a.Op({18}).Op({17, 0, 0}).Op({9}).Op({18});  // level 1 loaded, frame, draw
    a.Op({17, 0, 1}).Op({20});                   // level 1 unloaded, tick
    seeds.push_back(a.bytes);
    // Moves naming characters of other kinds, frees of the player's own ids
    // and of a shape on stage, an empty clip duplicated onto its own depth,
    // and failed allocations.
    Ops b;
    b.Op({0, 0});                              // low quality, 16-bit pixels
    b.Op({0, 0, 0x3F});                        // shape 1
    b.Op({1, 1, 2, 0, 0, 0x0C, 12});           // sprite 2: places shape 1, a frame
    b.Op({4, 0, 0, 0, 0});                     // shape 1 at depth 1
    b.Op({4, 1, 1, 0, 0});                     // sprite 2 at depth 2
    b.Op({10});                                // frame
    b.Op({6, 1, 0, 1, 0});                     // move depth 2 naming shape 1
    b.Op({6, 0, 0, 1, 1});                     // move depth 1 naming sprite 2
    b.Op({8, 0xFE}).Op({8, 0xFC}).Op({8, 0});  // free 0xFFFE, 0xFFFC and shape 1
    b.Op({13, 1}).Op({13, 1});                 // empty the sprite, twice
    b.Op({11, 1, 1});                          // duplicate it onto its own depth
    b.Op({19, 3}).Op({9}).Op({18});            // an allocation fails; frame, draw
    b.Op({15, 0, 0}).Op({18});                 // back to frame 0, draw
    b.Op({19, 1}).Op({17, 0, 0}).Op({18});     // level 1 loaded short of memory
    b.Op({16, 1, 0}).Op({20}).Op({20});        // stop the clip, ticks
    seeds.push_back(b.bytes);
    return seeds;
}

// The whole-player target: its 3-byte prefix (streamed, bytes per tick and
// level 1; pixel format and quality; periods), then the movie.
std::vector<std::vector<uint8_t>> PlayerSeeds() {
    const std::vector<uint8_t> movie = LifetimeMovie();
    std::vector<std::vector<uint8_t>> seeds;
    for (const std::vector<uint8_t>& prefix :
         {std::vector<uint8_t>{0, 7 | 8, 6}, {1 | 3 << 1, 3, 12}, {1 | 0x10, 0 | 8, 31}}) {
        std::vector<uint8_t> seed = prefix;
        seed.insert(seed.end(), movie.begin(), movie.end());
        seeds.push_back(seed);
    }
    return seeds;
}

// Action lists (the actions target's whole input): arithmetic and text in a
// loop over variables, calls, targets by every kind of path, frame control,
// clips, properties, drags, waits and URL requests.
std::vector<std::vector<uint8_t>> ActionsSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    {
        ActionWriter a;
        ActionWriter::Label loop = a.NewLabel();
        a.Push("n").Push(20.0f).SetVar().Push("s").Push("").SetVar();
        a.Bind(loop).Push("s").Push("s").GetVar().Push("n").GetVar().Push(0.5f).Multiply();
        a.Join().SetVar().Push("n").Push("n").GetVar().Push("1").Subtract().SetVar();
        a.Push("n").GetVar().Push("0").NumLess().Not().JumpIf(loop);
        a.Push("s").GetVar().Push("3").Push("4").TextSliceMb().TextLength().Random().Discard();
        a.Push("/:n").Push("1").Push("0").Divide().SetVar();
        seeds.push_back(a.Finish());
    }
    {
        ActionWriter a;
        a.Push("called").CallFrame().Push("_level1:1").CallFrame().Push("/b/inner:1").CallFrame();
        a.Target("a").Stop().StepForward().Target("").Push("b").TargetFromStack().Play();
        a.Target("/b/inner").GotoFrame(1).Target("_level1/c").StepBack().Target("../..");
        a.Push("called").GotoExpr(true).GotoLabel("called").Push("3").WaitFrameExpr(2);
        a.WaitFrame(9, 1).Stop().Play();
        seeds.push_back(a.Finish());
    }
    {
        ActionWriter a;
        a.Push("a").Push("copy").Push(16385.0f).DuplicateClip();
        a.Push("copy").Push(0.0f).Push("12.5").SetProp().Push("copy").Push(13.0f).GetProp();
        a.Push("0").Push("0").Push("100").Push("100").Push("1").Push("1").Push("copy").DragStart();
        a.DragStop().Push("copy").RemoveClip().Push("a").RemoveClip();
        a.Push("http://host").Push("_level1").FetchUrlExpr(0x41).FetchUrl("QXCommand:quit", "");
        a.Push("v.txt").Push("b").FetchUrlExpr(0xC2).ToggleQuality().Silence().Elapsed();
        seeds.push_back(a.Finish());
    }
    {
        ActionWriter a;  // a jump back for ever, and a record cut short
        a.Push("x").Record(0x80, {}).JumpBy(-5);
        seeds.push_back(a.Finish());
        seeds.push_back({0x96, 9, 0, 0, 'a', 0x99, 0xF0, 0xFF, 0x9D});
    }
    return seeds;
}

// The variables target: flags (edit fields, from scripts, failing
// allocation), the text to decode, then operations.
struct VariablesOp {
    uint8_t selector;                // bits 0-1: get or set a variable, get or set a property
    int index;                       // property index byte, or -1 for variable operations
    std::vector<std::string> texts;  // reference or path, then the value of a write
};

std::vector<std::vector<uint8_t>> VariablesSeeds() {
    auto seed = [](uint8_t flags, const std::string& text, std::vector<VariablesOp> operations) {
        std::vector<uint8_t> s{flags};
        s.insert(s.end(), text.begin(), text.end());
        s.push_back(0);
        for (const VariablesOp& op : operations) {
            s.push_back(op.selector);
            if (op.index >= 0) s.push_back(static_cast<uint8_t>(op.index));
            for (const std::string& t : op.texts) {
                s.insert(s.end(), t.begin(), t.end());
                s.push_back(0);
            }
        }
        return s;
    };
    return {
        seed(3, "x=%41%2&a+b=1%262&v=3",
             {{1, -1, {"v", "7"}}, {0, -1, {"v.scroll"}}, {5, -1, {"v.Scroll", "2"}}}),
        seed(1 | 4 << 2, "k&=x&%zz=%4&v=%",
             {{9, -1, {"/:v", "1"}}, {0x11, -1, {"_level0:v", "2"}}, {0x19, -1, {"..:v"}}}),
        seed(2, "",
             {{2, 1 + 11, {"a"}},
              {3, 1 + 6, {"a/b", "0"}},
              {7, 1 + 13, {"b", "Renamed"}},
              {2, 1 + 8, {""}},
              {0x13, 1 + 2, {"", "150"}}}),
    };
}

// Sound fuzz inputs: format, sample count, device and channel control, a
// sound info record, then the data (see sound_fuzz.cpp).
std::vector<uint8_t> SoundSeed(uint8_t format, uint32_t samples, uint8_t control,
                               const SoundInfoRecord& info, const std::vector<uint8_t>& data) {
    BitWriter record;
    WriteSoundInfo(record, info);
    std::vector<uint8_t> r = record.Take();
    BitWriter w;
    w.WriteU8(format);
    w.WriteU32(samples);
    w.WriteU8(control);
    w.WriteU8(static_cast<uint8_t>(r.size()));
    w.WriteBytes(r);
    w.WriteBytes(data);
    return w.Take();
}

std::vector<std::vector<uint8_t>> SoundSeeds() {
    std::vector<uint8_t> ramp, noise;
    for (int i = 0; i < 2000; i++) {
        ramp.push_back(static_cast<uint8_t>(i * 7));
        noise.push_back(static_cast<uint8_t>((i * 2654435761u) >> 13));
    }
    SoundInfoRecord looped;
    looped.flags = kSoundInfoHasLoops | kSoundInfoHasEnvelope;
    looped.loopCount = 3;
    looped.envelope = {{0, 0, 32768}, {3000, 32768, 0}, {3001, 65535, 65535}};
    SoundInfoRecord points;
    points.flags = kSoundInfoHasInPoint | kSoundInfoHasOutPoint | kSoundInfoHasLoops | 0x10;
    points.inPoint = 4100 * 2;
    points.outPoint = 4200 * 2;
    points.loopCount = 65535;
    SoundInfoRecord stop;
    stop.flags = 0x20;
    return {
        SoundSeed(0x0A, 1000, 0x08, looped, ramp),         // 22050 Hz mono 16-bit
        SoundSeed(0x19, 4500, 0x1A, points, noise),        // ADPCM 22050 Hz stereo
        SoundSeed(0x04, 3000, 0x06, points, ramp),         // 11025 Hz 8-bit, 8-bit output
        SoundSeed(0x3F, 0xFFFFFFF0u, 0x80, looped, ramp),  // billions of frames claimed
        SoundSeed(0x2E, 1152, 0x00, stop, noise),          // MPEG audio, stop flag
    };
}

// Stream fuzz inputs: format, samples per frame, latency, flags, then
// length-prefixed blocks.
std::vector<std::vector<uint8_t>> StreamSeeds() {
    auto seed = [](uint8_t format, uint16_t samplesPerFrame, uint8_t flags,
                   const std::vector<std::vector<uint8_t>>& blocks) {
        std::vector<uint8_t> s = {format, static_cast<uint8_t>(samplesPerFrame),
                                  static_cast<uint8_t>(samplesPerFrame >> 8), 138, flags};
        for (const std::vector<uint8_t>& b : blocks) {
            s.push_back(static_cast<uint8_t>(b.size()));
            s.insert(s.end(), b.begin(), b.end());
        }
        return s;
    };
    std::vector<uint8_t> raw;
    for (int i = 0; i < 100; i++) {
        raw.push_back(static_cast<uint8_t>(i * 37));
        raw.push_back(static_cast<uint8_t>(i * 11));
    }
    // ADPCM: code size 4 (bits 10), a block header, then codes.
    std::vector<uint8_t> adpcm = {0x80, 0x00, 0x10};
    for (int i = 0; i < 120; i++)
        adpcm.push_back(static_cast<uint8_t>(0x5A ^ i));
    // MPEG audio: a block's count and discard, then one 22050 Hz mono layer
    // III frame at 64 kbit/s (208 bytes) whose side information is empty.
    std::vector<uint8_t> mpeg = {0x40, 0x02, 0x2C, 0x01, 0xFF, 0xF3, 0x80, 0xC0};
    mpeg.resize(4 + 208, 0);
    std::vector<uint8_t> mpegShort = {0x40, 0x02, 0xF0};
    return {
        seed(0x06, 100, 0, {raw, raw, {}, raw}),
        seed(0x0B, 50, 3, {raw, raw, raw}),
        seed(0x04, 200, 0x04, {raw, {1, 2}, raw}),
        seed(0x16, 240, 2, {adpcm, adpcm, adpcm}),
        seed(0x1B, 60, 1, {adpcm, {}, adpcm}),
        seed(0x2A, 576, 2, {mpeg, mpeg, mpegShort, mpeg, mpeg}),
        seed(0x2A, 0, 0, {mpeg, {}, mpeg}),
    };
}

// The text target's 4-byte prefix (see text_fuzz.cpp), the font body after
// its id, then the text body after its id and bounds.
std::vector<uint8_t> TextSeed(uint8_t flags, std::vector<uint8_t> font, const testing::Text& text) {
    font.erase(font.begin(), font.begin() + 2);
    std::vector<uint8_t> body = testing::TextBody(text);
    BitWriter rect;
    WriteRect(rect, text.bounds);
    body.erase(body.begin(), body.begin() + 2 + static_cast<ptrdiff_t>(rect.Size()));
    std::vector<uint8_t> seed = {flags, static_cast<uint8_t>(font.size()),
                                 static_cast<uint8_t>(font.size() >> 8), 0};
    seed.insert(seed.end(), font.begin(), font.end());
    seed.insert(seed.end(), body.begin(), body.end());
    return seed;
}

std::vector<std::vector<uint8_t>> TextSeeds() {
    using namespace testing;
    Font2 f;
    f.glyphs = {SquareGlyph(), TriangleGlyph()};
    f.codes = {0x41, 0x42};
    f.layout = true;
    f.ascent = 900;
    f.descent = 200;
    f.advances = {1024, 1024};
    const std::vector<uint8_t> font2 = Font2Body(f);
    const std::vector<uint8_t> font1 = Font1Body(1, f.glyphs);
    Text t;
    TextRecord a;
    a.font = 1;
    a.height = 400;
    a.color = 0xFF0000FF;
    a.x = 100;
    a.y = 500;
    a.glyphs = {{0, 500}, {1, 500}};
    TextRecord b;
    b.color = 0x80FF0000;
    b.x = 50;
    b.glyphs = {{1, -200}};
    t.records = {a, b};
    Text t2 = t;
    t2.withAlpha = true;
    t2.matrix = {0x8000, 0x2000, -0x2000, 0x8000, 100, 100};
    return {TextSeed(0x08, font2, t), TextSeed(0x0D | 0x70, font2, t2),
            TextSeed(0x02 | 0x50, font1, t), TextSeed(0x80 | 0x30 | 0x08, font2, t)};
}

// The edit text target's 8-byte prefix (see edit_text_fuzz.cpp), a font
// body after its id, an edit text body after its id and bounds, then
// events.
std::vector<uint8_t> EditTextSeed(uint8_t flags, std::vector<uint8_t> font,
                                  const std::vector<uint8_t>& edit,
                                  const std::vector<uint8_t>& events) {
    font.erase(font.begin(), font.begin() + 2);
    std::vector<uint8_t> seed = {flags,
                                 static_cast<uint8_t>(font.size()),
                                 static_cast<uint8_t>(font.size() >> 8),
                                 static_cast<uint8_t>(edit.size()),
                                 static_cast<uint8_t>(edit.size() >> 8),
                                 30,
                                 5,
                                 0x17};
    seed.insert(seed.end(), font.begin(), font.end());
    seed.insert(seed.end(), edit.begin(), edit.end());
    seed.insert(seed.end(), events.begin(), events.end());
    return seed;
}

// An edit text body after its bounds: flags, font 1 at `height`, a colour,
// the maximum length, the layout block, the variable name and the text.
std::vector<uint8_t> EditTextBody(uint16_t flags, uint16_t maxLength, const char* text) {
    BitWriter w;
    w.WriteU16(static_cast<uint16_t>(flags | 0x0001 | 0x0004 | 0x0080 | 0x2000 |
                                     (maxLength ? 0x0002 : 0)));
    w.WriteU16(1);
    w.WriteU16(240);
    WriteRGBA(w, 0xFF203040);
    if (maxLength) w.WriteU16(maxLength);
    w.WriteU8(0);
    w.WriteU16(40);
    w.WriteU16(20);
    w.WriteU16(60);
    w.WriteS16(10);
    w.WriteString("name");
    w.WriteString(text);
    return w.Take();
}

std::vector<std::vector<uint8_t>> EditTextSeeds() {
    using namespace testing;
    Font2 f;
    for (uint16_t c : {uint16_t{13}, uint16_t{' '}, uint16_t{'-'}, uint16_t{'A'}, uint16_t{'B'},
                       uint16_t{'a'}, uint16_t{'b'}, uint16_t{'c'}}) {
        f.codes.push_back(c);
        f.glyphs.push_back(c == 'A' || c == 'b' ? TriangleGlyph() : SquareGlyph());
        f.advances.push_back(c == ' ' ? 300 : 600);
    }
    f.layout = true;
    f.ascent = 900;
    f.descent = 200;
    const std::vector<uint8_t> font = Font2Body(f);
    // Keys and commands, typed text, clicks and a drag, a double click,
    // text from a script, scrolls, deletes and failed allocations.
    const std::vector<uint8_t> typing = {
        0x00, 2,    0x10, 2,    0x20, 2,  0x30, 1,    0x00, 3,  0x00, 4, 0x20, 4, 0x04, 0x01, 'a',
        0,    0x01, 'B',  0,    0x02, 4,  'b',  0,    '-',  0,  'c',  0, 13,   0, 0x04, 0x00, 13,
        0x00, 14,   0x00, 15,   0x00, 16, 0x00, 17,   0x00, 12, 0x00, 6, 0x20, 6, 0x00, 8,    0x00,
        7,    0x00, 5,    0x01, 'z',  0,  0x00, 5,    0x0A, 2,  0x02, 3, 'a',  0, 'b',  0,    'c',
        0,    0x0A, 1,    0x01, 'a',  0,  0x0B, 0x01, 'c',  0,  0x04};
    const std::vector<uint8_t> mouse = {
        0x04, 0x13, 10,   4,  1,    0x13, 40,   4,  1,   0x03, 60,   4,  1,
        0x09, 0x04, 0x13, 20, 4,    100,  0x03, 20, 4,   10,   0x13, 20, 4,
        10,   0x03, 20,   4,  10,   0x33, 50,   10, 10,  0x03, 50,   10, 10,
        0x13, 90,   30,   10, 0x09, 0x04, 0x03, 90, 30,  10,   0x06, 1,  2,
        0x08, 0x04, 0x07, 0,  0x07, 1,    0x07, 2,  0x04};
    const std::vector<uint8_t> japanese = {0x01, 0x82, 0,    0x01, 0xA0, 0,    0x01, 0x81,
                                           0,    0x01, 0x69, 0,    0x05, 4,    0x82, 0xA0,
                                           'a',  'b',  0x04, 0x00, 1,    0x00, 2,    0x04};
    return {
        EditTextSeed(0x08, font, EditTextBody(0x0100 | 0x0020 | 0x0040, 0, "ab - abc\rcab"),
                     typing),
        EditTextSeed(0x04 | 0x01, font, EditTextBody(0x0100, 12, "abc abc"), typing),
        EditTextSeed(0x09, font, EditTextBody(0x0100 | 0x0020 | 0x0800, 0, "aaaa bbbb\rcccc"),
                     mouse),
        EditTextSeed(0x02, font, EditTextBody(0x0100 | 0x0010, 0, "abc"), japanese),
        EditTextSeed(0x12, font, EditTextBody(0x0100 | 0x0008, 0, "ab\rab"), typing),
    };
}

// The device text target's 12-byte prefix (see device_text_fuzz.cpp), then
// the codes.
std::vector<uint8_t> DeviceTextSeed(std::vector<uint8_t> prefix, const std::vector<uint16_t>& codes) {
    for (uint16_t c : codes) {
        prefix.push_back(static_cast<uint8_t>(c));
        prefix.push_back(static_cast<uint8_t>(c >> 8));
    }
    return prefix;
}

std::vector<std::vector<uint8_t>> DeviceTextSeeds() {
    const std::vector<uint16_t> latin = {'W', 'a', 'v', 'e', ' ', 'A', 'V', 0x80, 13, 'g'};
    const std::vector<uint16_t> japanese = {0x82A0, 0x8341, 0xB1, 'A', 0x82, 0x815B};
    return {
        DeviceTextSeed({0x17, 0, 15, 0, 40, 30, 2, 12, 0, 60, 0, 40}, latin),
        DeviceTextSeed({0x08, 0, 20, 0, 40, 30, 0xFC, 10, 5, 20, 5, 15}, latin),
        DeviceTextSeed({0x53, 1, 16, 0, 40, 30, 1, 10, 0, 40, 0, 30}, japanese),
        DeviceTextSeed({0x74, 2, 30, 1, 20, 20, 0xF0, 30, 0xF0, 0x7F, 0xF0, 0x7F}, latin),
        DeviceTextSeed({0x25, 0, 12, 0, 47, 47, 0, 0x70, 0, 48, 0, 48}, latin),
    };
}

bool SaveAll(const std::string& dir, const std::vector<std::vector<uint8_t>>& seeds,
             const char* extension) {
    ::mkdir(dir.c_str(), 0755);
    for (size_t i = 0; i < seeds.size(); i++) {
        if (!Save(dir, "seed" + std::to_string(i) + extension, seeds[i])) {
            std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", dir.c_str());
            return false;
        }
    }
    return true;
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
    if (!SaveAll(std::string(argv[1]) + "/shape", ShapeSeeds(), ".bin")) return 1;
    if (!SaveAll(std::string(argv[1]) + "/morph", MorphSeeds(), ".bin")) return 1;
    if (!SaveAll(std::string(argv[1]) + "/bitmap", BitmapSeeds(), ".bin")) return 1;
    if (!SaveAll(std::string(argv[1]) + "/tools", ToolsSeeds(), ".vxm")) return 1;
    if (!SaveAll(std::string(argv[1]) + "/display_ops", DisplayOpsSeeds(), ".bin")) return 1;
    if (!SaveAll(std::string(argv[1]) + "/player", PlayerSeeds(), ".bin")) return 1;
    if (!SaveAll(std::string(argv[1]) + "/actions", ActionsSeeds(), ".bin")) return 1;
    if (!SaveAll(std::string(argv[1]) + "/variables", VariablesSeeds(), ".bin")) return 1;
    if (!SaveAll(std::string(argv[1]) + "/sound", SoundSeeds(), ".bin")) return 1;
    if (!SaveAll(std::string(argv[1]) + "/stream", StreamSeeds(), ".bin")) return 1;
    if (!SaveAll(std::string(argv[1]) + "/text", TextSeeds(), ".bin")) return 1;
    if (!SaveAll(std::string(argv[1]) + "/edit_text", EditTextSeeds(), ".bin")) return 1;
    if (!SaveAll(std::string(argv[1]) + "/device_text", DeviceTextSeeds(), ".bin")) return 1;
    return 0;
}
