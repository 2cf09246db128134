// Builds the demo movie that scripts/play shows: a 550 x 400 stage at 12
// frames per second with solid and gradient shapes, a clip layer over moving
// stripes, a square that slides across the stage, nested sprites that play
// their own timelines, bitmap fills (a generated photo, tiled and clipped, and
// a transparent image), strokes of several widths, and a morph that plays.
// Its scripts: a menu of three buttons (count, load, replay) with their own
// up, over and down looks, a counter of clicks shown as dots, a knob that
// can be dragged along a slot, the "middle" scene played twice through a
// frame loop, and a stop on the last frame. The load button brings a second
// movie (a banner) into level 1 from the file beside the demo. Its sounds: a
// click when a menu button is pressed, a hum that plays three times over
// with a fade in and out from the first frame, and a soundtrack streamed
// frame by frame from an MP3 file, which the animation follows. Its title is
// static text in a font embedded from a TrueType file. Its text fields: a
// wrapped read-only field that the count button writes the count into, and
// a form of a name field (what is typed into it the form echoes in a
// greeting drawn with the system's sans-serif face) and a password field.
//   make_demo OUT.vxm LEVEL.vxm SOUNDTRACK.mp3 TITLE_FONT.ttf FIELD_FONT.ttf
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "authoring/actions.h"
#include "authoring/bitmaps.h"
#include "authoring/buttons.h"
#include "authoring/display_tags.h"
#include "authoring/edit_text.h"
#include "authoring/fonts.h"
#include "authoring/morph_shapes.h"
#include "authoring/movie_writer.h"
#include "authoring/shapes.h"
#include "authoring/sounds.h"
#include "core/buttons.h"
#include "core/tag_codes.h"

using namespace vorla;

namespace {

constexpr int32_t kTwips = 20;

Matrix Rotated(double degrees, int32_t tx, int32_t ty, double scale = 1.0) {
    double r = degrees * 3.14159265358979 / 180.0;
    auto fixed = [](double v) { return static_cast<Fixed>(std::lround(v * 65536.0)); };
    return Matrix{fixed(std::cos(r) * scale),
                  fixed(std::sin(r) * scale),
                  fixed(-std::sin(r) * scale),
                  fixed(std::cos(r) * scale),
                  tx,
                  ty};
}

// Bounds come from the drawing, strokes included, so that the player's
// dirty rectangles cover everything a change repaints.
void DefineShape(TagStream& t, uint16_t id, const ShapeWriter& shape) {
    t.AddTag(shape.WithAlpha() ? TagShape3 : TagShape, ShapeBody(id, shape));
}

Place2 PlaceAt(uint16_t depth, uint16_t id, const Matrix& m) {
    Place2 p;
    p.depth = depth;
    p.characterId = id;
    p.matrix = m;
    return p;
}

Place2 MoveAt(uint16_t depth, const Matrix& m) {
    Place2 p;
    p.depth = depth;
    p.move = true;
    p.matrix = m;
    return p;
}

// A colourful 64 x 48 picture, made up so the demo needs no image file.
RgbaImage Photo() {
    RgbaImage image;
    image.width = 64;
    image.height = 48;
    image.rgba.resize(64 * 48 * 4);
    for (uint32_t y = 0; y < 48; y++) {
        for (uint32_t x = 0; x < 64; x++) {
            uint8_t* px = &image.rgba[(y * 64 + x) * 4];
            double d = std::hypot(x - 22.0, y - 18.0);
            auto channel = [](double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); };
            px[0] = channel(60 + x * 3 + 80 * std::sin(d / 3));
            px[1] = channel(40 + y * 4.0);
            px[2] = channel(120 + 100 * std::cos(x / 6.0));
            px[3] = 255;
        }
    }
    return image;
}

// A soft orange disc whose alpha falls off towards the edge (premultiplied).
RgbaImage Disc() {
    RgbaImage image;
    image.width = 64;
    image.height = 64;
    image.rgba.resize(64 * 64 * 4);
    for (uint32_t y = 0; y < 64; y++) {
        for (uint32_t x = 0; x < 64; x++) {
            uint8_t* px = &image.rgba[(y * 64 + x) * 4];
            double r = std::hypot(x - 31.5, y - 31.5) / 32.0;
            uint32_t a = r >= 1 ? 0 : static_cast<uint32_t>(std::lround(255 * (1 - r * r)));
            px[0] = static_cast<uint8_t>(250 * a / 255);
            px[1] = static_cast<uint8_t>(140 * a / 255);
            px[2] = static_cast<uint8_t>(30 * a / 255);
            px[3] = static_cast<uint8_t>(a);
        }
    }
    return image;
}

// Bitmap pixels to twips: one bitmap pixel per `scale` stage pixels, with
// the bitmap's corner at (x, y) pixels.
Matrix BitmapMatrix(double scale, int32_t x, int32_t y) {
    Fixed f = static_cast<Fixed>(std::lround(scale * kTwips * 65536.0));
    return Matrix{f, 0, 0, f, x * kTwips, y * kTwips};
}

// Bitmaps, strokes and a morph, defined and placed at depths 40 to 49.
void AddBitmapsStrokesAndMorph(TagStream& t) {
    const RgbaImage photo = Photo();
    t.AddTag(TagBitsJpeg2, BitsJpeg2Body(40, photo, 85), TagForm::Long);
    t.AddTag(TagJpegTables, JpegTablesBody(85), TagForm::Long);
    t.AddTag(TagBitsJpeg, BitsJpegBody(41, photo, 85), TagForm::Long);
    t.AddTag(TagBitsLossless2, BitsLosslessBody(42, Disc(), 5, true), TagForm::Long);

    // The photo tiled at its own size, then stretched and clipped: outside the
    // image its edge pixels repeat.
    const Rect tiled{10 * kTwips, 140 * kTwips, 10 * kTwips, 80 * kTwips};
    DefineShape(t, 43, Rectangle(tiled, BitmapFill(40, BitmapMatrix(1, 10, 10))));
    const Rect clipped{150 * kTwips, 270 * kTwips, 10 * kTwips, 80 * kTwips};
    DefineShape(t, 44, Rectangle(clipped, BitmapFill(41, BitmapMatrix(1.2, 170, 14), true)));
    const Rect disc{0, 64 * kTwips, 0, 64 * kTwips};
    DefineShape(t, 45, Rectangle(disc, BitmapFill(42, BitmapMatrix(1, 0, 0), true)));

    // Strokes: a zigzag (joins) at three widths, and an open arc (round caps).
    ShapeWriter strokes;
    const uint16_t widths[] = {1, 4, 10};
    uint32_t lines[3];
    for (int i = 0; i < 3; i++)
        lines[i] = strokes.AddLine(
            {static_cast<uint16_t>(widths[i] * kTwips), i == 2 ? 0xFF203080u : 0xFF101010u});
    uint32_t arc = strokes.AddLine({6 * kTwips, 0xFF2060F0u});
    for (int i = 0; i < 3; i++) {
        int32_t y0 = (352 + 16 * i) * kTwips;
        strokes.Change({.moveTo = Point{300 * kTwips, y0}, .line = lines[i]});
        for (int k = 1; k <= 6; k++)
            strokes.LineTo((300 + 20 * k) * kTwips, y0 + (k % 2 ? -8 : 0) * kTwips);
    }
    strokes.Change({.moveTo = Point{160 * kTwips, 140 * kTwips}, .line = arc});
    strokes.CurveTo(200 * kTwips, 100 * kTwips, 240 * kTwips, 140 * kTwips);
    DefineShape(t, 46, strokes);

    // A morph from a small red square to a wide blue bar.
    MorphFillStyle fill = MorphSolidFill(0xFF2030E0, 0xFFE06020);
    MorphLineStyle edge{2 * kTwips, 6 * kTwips, 0xFF000000, 0xFF404040};
    const Rect from{20 * kTwips, 50 * kTwips, 200 * kTwips, 230 * kTwips};
    const Rect to{10 * kTwips, 110 * kTwips, 215 * kTwips, 245 * kTwips};
    t.AddTag(TagMorphShape, MorphShapeBody(47, RectangleMorph(from, to, fill, edge)));

    t.AddTag(TagPlace2, Place2Body(PlaceAt(40, 43, kIdentityMatrix)));
    t.AddTag(TagPlace2, Place2Body(PlaceAt(41, 44, kIdentityMatrix)));
    t.AddTag(TagPlace2, Place2Body(PlaceAt(42, 45, Translate(200 * kTwips, 290 * kTwips))));
    t.AddTag(TagPlace2, Place2Body(PlaceAt(43, 46, kIdentityMatrix)));
    Place2 morph = PlaceAt(44, 47, kIdentityMatrix);
    morph.ratio = 0;
    t.AddTag(TagPlace2, Place2Body(morph));
}

// The file name the load button asks for, next to the demo.
constexpr const char* kLevelMovieName = "demo_level.vxm";

constexpr uint16_t kTransitionBit(ButtonTransition t) {
    return static_cast<uint16_t>(1u << t);
}

// A button of the menu: a plate in three colours (pressed, it also sinks by
// two pixels), an icon over it, and the plate as its hit area.
void DefineMenuButton(TagStream& t, uint16_t id, uint16_t firstShape, uint16_t icon,
                      const std::vector<uint8_t>& onRelease) {
    const Rect plate{0, 56 * kTwips, 0, 30 * kTwips};
    const RGBA looks[3] = {0xFF6A4A30, 0xFFB08050, 0xFF402818};
    for (uint16_t i = 0; i < 3; i++)
        DefineShape(t, static_cast<uint16_t>(firstShape + i),
                    Rectangle(plate, SolidFill(looks[i])));
    std::vector<ButtonRecordEntry> records;
    const Matrix sunk = Translate(2 * kTwips, 2 * kTwips);
    records.push_back({kButtonShowIdle, firstShape, 1, kIdentityMatrix});
    records.push_back(
        {kButtonShowHover, static_cast<uint16_t>(firstShape + 1), 1, kIdentityMatrix});
    records.push_back({kButtonShowPressed, static_cast<uint16_t>(firstShape + 2), 1, sunk});
    records.push_back({kButtonShowIdle | kButtonShowHover, icon, 2, kIdentityMatrix});
    records.push_back({kButtonShowPressed, icon, 2, sunk});
    records.push_back({kButtonHitArea, firstShape, 1, kIdentityMatrix});
    const uint16_t released = kTransitionBit(PressedToHover);
    t.AddTag(TagButton2, Button2Body(id, false, records, {{released, onRelease}}));
}

// The menu at the right edge of the sky: count (adds one to `clicks` and
// shows it on the counter), load (level 1 from the banner movie) and replay
// (back to the intro, playing, the frame loop counted afresh).
void AddMenu(TagStream& t) {
    const Rect bar{16 * kTwips, 40 * kTwips, 13 * kTwips, 17 * kTwips};
    const Rect post{26 * kTwips, 30 * kTwips, 5 * kTwips, 25 * kTwips};
    ShapeWriter plus = Rectangle(bar, SolidFill(0xFFFFF4D0));
    DefineShape(t, 60, plus);
    ShapeWriter plusPost = Rectangle(post, SolidFill(0xFFFFF4D0));
    // The count icon: a plus made of two bars in one sprite.
    TagStream plusSprite;
    DefineShape(t, 61, plusPost);
    plusSprite.AddTag(TagPlace2, Place2Body(PlaceAt(1, 60, kIdentityMatrix)));
    plusSprite.AddTag(TagPlace2, Place2Body(PlaceAt(2, 61, kIdentityMatrix)));
    plusSprite.ShowFrame();
    t.AddTag(TagSprite, SpriteBody(62, plusSprite));
    const Rect box{20 * kTwips, 36 * kTwips, 7 * kTwips, 23 * kTwips};
    DefineShape(t, 63, Rectangle(box, SolidFill(0xFFD0F0FF)));
    ShapeWriter arrow;
    uint32_t fill = arrow.AddFill(SolidFill(0xFFFFD0D0));
    AddPath(arrow,
            {{20 * kTwips, 6 * kTwips}, {38 * kTwips, 15 * kTwips}, {20 * kTwips, 24 * kTwips}},
            fill);
    DefineShape(t, 64, arrow);

    ActionWriter count;
    count.Push("clicks").Push("clicks").GetVar().Push(1.0f).Add();
    // Ten dots at most: the tenth click starts again from none.
    count.Push("clicks").GetVar().Push(9.0f).NumLess();
    ActionWriter::Label inRange = count.NewLabel();
    count.JumpIf(inRange).Discard().Push(0.0f).Bind(inRange);
    count.SetVar();
    count.Push("/counter:").Push("clicks").GetVar().Push(1.0f).Add().Join().GotoExpr(false);
    // The count in words, in the wrapped field beside the menu.
    count.Push("status").Push("Count: ").Push("clicks").GetVar().Join();
    count.Push(". Each click of the plus adds a dot below; the tenth starts again from none.");
    count.Join().SetVar();
    DefineMenuButton(t, 70, 90, 62, count.Finish());

    ActionWriter load;
    load.FetchUrl(kLevelMovieName, "_level1");
    DefineMenuButton(t, 71, 93, 63, load.Finish());

    ActionWriter replay;
    replay.Push("loops").Push(0.0f).SetVar().Push("intro").GotoExpr(true);
    DefineMenuButton(t, 72, 96, 64, replay.Finish());

    for (uint16_t i = 0; i < 3; i++) {
        Place2 p = PlaceAt(static_cast<uint16_t>(60 + i), static_cast<uint16_t>(70 + i),
                           Translate(488 * kTwips, (150 + 40 * i) * kTwips));
        t.AddTag(TagPlace2, Place2Body(p));
    }
}

// The counter: a sprite whose frame n (from 1) shows n - 1 dots; the count
// button sends it to the frame of the current count. It stands still.
void AddCounter(TagStream& t) {
    DefineShape(t, 80, Ellipse(0, 0, 4 * kTwips, 4 * kTwips, SolidFill(0xFF802020)));
    TagStream dots;
    ActionWriter stay;
    stay.Stop();
    dots.AddTag(TagActions, ActionsBody(stay));
    for (uint16_t n = 0; n < 10; n++) {
        if (n > 0)
            dots.AddTag(TagPlace2, Place2Body(PlaceAt(n, 80, Translate((n - 1) * 11 * kTwips, 0))));
        dots.ShowFrame();
    }
    t.AddTag(TagSprite, SpriteBody(81, dots));
    Place2 p = PlaceAt(63, 81, Translate(386 * kTwips, 246 * kTwips));
    p.name = "counter";
    t.AddTag(TagPlace2, Place2Body(p));
}

// A slot on the ground and a knob in it that the mouse drags: pressing the
// knob's button starts dragging the clip "knob" along the slot, releasing
// it (over the knob or away from it) stops.
void AddSlider(TagStream& t) {
    const Rect slot{296 * kTwips, 464 * kTwips, 277 * kTwips, 283 * kTwips};
    DefineShape(t, 82, Rectangle(slot, SolidFill(0xFF203020)));
    DefineShape(t, 83, Ellipse(0, 0, 9 * kTwips, 9 * kTwips, SolidFill(0xFFE8E0C0)));
    DefineShape(t, 84, Ellipse(0, 0, 9 * kTwips, 9 * kTwips, SolidFill(0xFFFFFFFF)));
    ActionWriter grab;
    grab.Push(300.0f).Push(280.0f).Push(460.0f).Push(280.0f);  // x1 y1 x2 y2 in pixels
    grab.Push(1.0f).Push(0.0f).Push("/knob").DragStart();      // constrained, not centred
    ActionWriter drop;
    drop.DragStop();
    std::vector<ButtonRecordEntry> records = {
        {kButtonShowIdle, 83, 1, kIdentityMatrix},
        {kButtonShowHover | kButtonShowPressed, 84, 1, kIdentityMatrix},
        {kButtonHitArea, 84, 1, kIdentityMatrix},
    };
    const uint16_t press = kTransitionBit(HoverToPressed);
    const uint16_t release =
        kTransitionBit(PressedToHover) | kTransitionBit(AwayToIdle) | kTransitionBit(PressedToIdle);
    t.AddTag(TagButton2,
             Button2Body(85, false, records, {{press, grab.Finish()}, {release, drop.Finish()}}));
    TagStream knob;
    knob.AddTag(TagPlace2, Place2Body(PlaceAt(1, 85, kIdentityMatrix)));
    knob.ShowFrame();
    t.AddTag(TagSprite, SpriteBody(86, knob));
    t.AddTag(TagPlace2, Place2Body(PlaceAt(50, 82, kIdentityMatrix)));
    Place2 p = PlaceAt(51, 86, Translate(300 * kTwips, 280 * kTwips));
    p.name = "knob";
    t.AddTag(TagPlace2, Place2Body(p));
}

// A field of the demo: its font, colour and maximum length given, the
// rest as the writer's defaults.
EditTextTag Field(uint16_t id, int32_t width, int32_t height, uint16_t fontId, uint16_t fontHeight,
                  RGBA color, const char* variable) {
    EditTextTag tag;
    tag.id = id;
    tag.bounds = {0, width * kTwips, 0, height * kTwips};
    tag.font = EditTextFont{fontId, fontHeight};
    tag.color = color;
    tag.variableName = variable;
    return tag;
}

constexpr uint16_t kFieldFontId = 112;  // Liberation Sans, printable ASCII
constexpr uint16_t kSansFontId = 113;   // no glyphs: the system's "_sans"

// The fields: the count in words beside the menu (on the main timeline,
// bound to its "status"), and the form in the free ground at the bottom
// left, a sprite "form" whose timeline holds "name", "greeting" and
// "secret". Typing into the name field writes "name" and runs the frame
// labelled "name_changed" of the form (the form itself stays on its first
// frame), which sets the greeting.
void AddFields(TagStream& t, const FontData& fieldFont) {
    t.AddTag(TagFont2, Font2Body(kFieldFontId, fieldFont));
    FontData sans;
    sans.name = "_sans";
    t.AddTag(TagFont2, Font2Body(kSansFontId, sans, {.layout = false}));

    const uint16_t kStatus = 114, kName = 115, kGreeting = 116, kSecret = 117, kForm = 118;
    EditTextTag status = Field(kStatus, 108, 92, kFieldFontId, 12 * kTwips, 0xFF402010, "status");
    status.readOnly = status.multiline = status.wrap = status.outlines = true;
    status.initialText = "Count: 0. Click the plus to count; the dots below follow.";
    t.AddTag(TagEditText, EditTextBody(status));
    EditTextTag name = Field(kName, 180, 20, kFieldFontId, 14 * kTwips, 0xFF202020, "name");
    name.outlines = name.border = true;
    name.maxLength = 20;
    t.AddTag(TagEditText, EditTextBody(name));
    // No outlines: drawn in the system face the font's name "_sans" stands for.
    EditTextTag greeting =
        Field(kGreeting, 180, 22, kSansFontId, 15 * kTwips, 0xFFFFFFFF, "greeting");
    greeting.readOnly = true;
    greeting.initialText = "Type your name above";
    t.AddTag(TagEditText, EditTextBody(greeting));
    EditTextTag secret = Field(kSecret, 180, 20, kFieldFontId, 14 * kTwips, 0xFF202020, "secret");
    secret.outlines = secret.border = secret.password = true;
    secret.maxLength = 12;
    t.AddTag(TagEditText, EditTextBody(secret));

    TagStream form;
    form.AddTag(TagPlace2, Place2Body(PlaceAt(1, kName, kIdentityMatrix)));
    form.AddTag(TagPlace2, Place2Body(PlaceAt(2, kGreeting, Translate(0, 24 * kTwips))));
    form.AddTag(TagPlace2, Place2Body(PlaceAt(3, kSecret, Translate(0, 50 * kTwips))));
    ActionWriter stay;
    stay.Stop();
    form.AddTag(TagActions, ActionsBody(stay));
    form.ShowFrame();
    form.AddTag(TagFrameLabel, FrameLabelBody("name_changed"));
    ActionWriter greet;
    greet.Push("greeting").Push("Hello, ").Push("name").GetVar().Join().Push("!").Join().SetVar();
    form.AddTag(TagActions, ActionsBody(greet));
    form.ShowFrame();
    t.AddTag(TagSprite, SpriteBody(kForm, form));

    t.AddTag(TagPlace2, Place2Body(PlaceAt(91, kStatus, Translate(376 * kTwips, 146 * kTwips))));
    Place2 p = PlaceAt(92, kForm, Translate(10 * kTwips, 268 * kTwips));
    p.name = "form";
    t.AddTag(TagPlace2, Place2Body(p));
}

// The movie the load button brings into level 1: a banner across the top
// left of the stage with a ball that bounces along it.
std::vector<uint8_t> LevelMovie() {
    MovieWriter movie;
    movie.version = 1;
    movie.frameRect = {0, 550 * kTwips, 0, 400 * kTwips};
    movie.frameRate = FrameRate(12);
    TagStream& t = movie.tags;
    const Rect banner{10 * kTwips, 270 * kTwips, 86 * kTwips, 110 * kTwips};
    DefineShape(t, 1, Rectangle(banner, SolidFill(0xE0FFE070), true));
    DefineShape(t, 2, Ellipse(0, 0, 8 * kTwips, 8 * kTwips, SolidFill(0xFFC03010)));
    t.AddTag(TagPlace2, Place2Body(PlaceAt(1, 1, kIdentityMatrix)));
    for (int f = 0; f < 12; f++) {
        int32_t x = 20 + (f <= 6 ? f : 12 - f) * 40;
        if (f == 0)
            t.AddTag(TagPlace2, Place2Body(PlaceAt(2, 2, Translate(x * kTwips, 98 * kTwips))));
        else
            t.AddTag(TagPlace2, Place2Body(MoveAt(2, Translate(x * kTwips, 98 * kTwips))));
        t.ShowFrame();
    }
    return movie.Finish();
}

// The sounds made in code: a short falling blip for the buttons, a soft
// chord for the hum (whole periods, so its loops join without a click).
constexpr uint16_t kClickSound = 100;
constexpr uint16_t kHumSound = 101;

std::vector<int16_t> Tone(uint32_t rate, uint32_t frames, double amplitude,
                          const std::vector<double>& hz, double decayPerSecond = 0) {
    std::vector<int16_t> samples(frames);
    for (uint32_t i = 0; i < frames; i++) {
        double t = static_cast<double>(i) / rate, v = 0;
        for (double f : hz)
            v += std::sin(2 * 3.14159265358979 * f * t);
        samples[i] = static_cast<int16_t>(
            std::lround(amplitude * std::exp(-decayPerSecond * t) * v / hz.size()));
    }
    return samples;
}

// The click, given to each menu button's press.
void AddButtonClicks(TagStream& t) {
    const PcmSound click = PcmFromSamples(22050, false, Tone(22050, 660, 20000, {1760}, 90));
    t.AddTag(TagSound, SoundBody(kClickSound, AdpcmSound(click, 4)));
    std::array<ButtonSoundSlot, 4> slots{};
    slots[kButtonSoundPress].soundId = kClickSound;
    for (uint16_t id = 70; id <= 72; id++)
        t.AddTag(TagButtonSound, ButtonSoundBody(id, slots));
}

// The hum: half a second at 11025 Hz, played three times under one
// envelope (positions in 44 kHz units from its start, over all three).
void DefineHum(TagStream& t) {
    const PcmSound hum = PcmFromSamples(11025, false, Tone(11025, 5512, 6000, {220, 330}));
    t.AddTag(TagSound, SoundBody(kHumSound, AdpcmSound(hum, 4)));
}

SoundInfoRecord HumStart() {
    const uint16_t level = 24576;
    return SoundInfoOf(
        {.loops = 3,
         .envelope = std::vector<SoundEnvelopePoint>{
             {0, 0, 0}, {11025, level, level}, {55125, level, level}, {66150, 0, 0}}});
}

bool WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (out) return true;
    std::fprintf(stderr, "make_demo: cannot write %s\n", path);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: make_demo OUT.vxm LEVEL.vxm SOUNDTRACK.mp3 TITLE_FONT.ttf "
                     "FIELD_FONT.ttf\n");
        return 2;
    }
    const SoundResult<Mp3File> soundtrack = ReadMp3File(argv[3]);
    if (!soundtrack) {
        std::fprintf(stderr, "make_demo: %s\n", soundtrack.error.c_str());
        return 1;
    }
    const char* title = "Vorla";
    const FontResult<FontData> titleFont = LoadFont(argv[4], CodesOf(title));
    if (!titleFont) {
        std::fprintf(stderr, "make_demo: %s\n", titleFont.error.c_str());
        return 1;
    }
    // Every printable ASCII character, so that anything typed in the name
    // and password fields shows.
    std::string printable;
    for (char c = ' '; c <= '~'; c++)
        printable += c;
    const FontResult<FontData> fieldFont = LoadFont(argv[5], CodesOf(printable));
    if (!fieldFont) {
        std::fprintf(stderr, "make_demo: %s\n", fieldFont.error.c_str());
        return 1;
    }
    MovieWriter movie;
    movie.version = 1;
    movie.frameRect = {0, 550 * kTwips, 0, 400 * kTwips};
    movie.frameRate = FrameRate(12);
    TagStream& t = movie.tags;
    t.AddTag(TagBackground, BackgroundBody(0xFFF4EEE0));

    // Shapes, in twips around their own origin.
    const Rect sky{0, 550 * kTwips, 0, 260 * kTwips};
    DefineShape(t, 1,
                Rectangle(sky, LinearGradient(Rotated(90, 275 * kTwips, 130 * kTwips, 0.1587),
                                              {{0, 0xFFE0A050}, {255, 0xFFF8E8C8}})));
    const Rect ground{0, 550 * kTwips, 260 * kTwips, 400 * kTwips};
    DefineShape(t, 2, Rectangle(ground, SolidFill(0xFF3C7A4A)));
    DefineShape(t, 3,
                Ellipse(0, 0, 60 * kTwips, 60 * kTwips,
                        RadialGradient(Rotated(0, 0, 0, 0.0732),
                                       {{0, 0xFF40F0FF}, {200, 0xFF2090F0}, {255, 0x002090F0}}),
                        true));
    const Rect square{-20 * kTwips, 20 * kTwips, -20 * kTwips, 20 * kTwips};
    DefineShape(t, 4, Rectangle(square, SolidFill(0xFF2020D0)));
    const Rect stripe{-8 * kTwips, 8 * kTwips, -120 * kTwips, 120 * kTwips};
    DefineShape(t, 5, Rectangle(stripe, SolidFill(0xFFFFFFFF)));
    DefineShape(t, 6, Ellipse(0, 0, 70 * kTwips, 70 * kTwips, SolidFill(0xFF000000)));
    DefineShape(t, 7, Ellipse(0, 0, 8 * kTwips, 8 * kTwips, SolidFill(0xFF1010A0)));
    DefineShape(t, 8, Rectangle(square, SolidFill(0x80F08020), true));

    // Sprite 10: a half-transparent square turning once in eight frames.
    TagStream spinner;
    spinner.AddTag(TagPlace2, Place2Body(PlaceAt(1, 8, Rotated(0, 0, 0))));
    spinner.ShowFrame();
    for (int i = 1; i < 8; i++) {
        spinner.AddTag(TagPlace2, Place2Body(MoveAt(1, Rotated(i * 11.25, 0, 0))));
        spinner.ShowFrame();
    }
    t.AddTag(TagSprite, SpriteBody(10, spinner));

    // Sprite 11: a dot and an unnamed spinner going round a circle in 12 frames.
    TagStream orbit;
    for (int i = 0; i < 12; i++) {
        double a = i * 30.0 * 3.14159265358979 / 180.0;
        int32_t x = static_cast<int32_t>(std::lround(std::cos(a) * 50 * kTwips));
        int32_t y = static_cast<int32_t>(std::lround(std::sin(a) * 50 * kTwips));
        if (i == 0) {
            orbit.AddTag(TagPlace2, Place2Body(PlaceAt(1, 10, Translate(x, y))));
            orbit.AddTag(TagPlace2, Place2Body(PlaceAt(2, 7, Translate(-x, -y))));
        } else {
            orbit.AddTag(TagPlace2, Place2Body(MoveAt(1, Translate(x, y))));
            orbit.AddTag(TagPlace2, Place2Body(MoveAt(2, Translate(-x, -y))));
        }
        orbit.ShowFrame();
    }
    t.AddTag(TagSprite, SpriteBody(11, orbit));

    // The stage.
    t.AddTag(TagPlace2, Place2Body(PlaceAt(1, 1, kIdentityMatrix)));
    t.AddTag(TagPlace2, Place2Body(PlaceAt(2, 2, kIdentityMatrix)));
    t.AddTag(TagPlace2, Place2Body(PlaceAt(3, 3, Translate(440 * kTwips, 80 * kTwips))));
    Place2 orbitPlace = PlaceAt(10, 11, Translate(140 * kTwips, 140 * kTwips));
    orbitPlace.name = "orbit";
    t.AddTag(TagPlace2, Place2Body(orbitPlace));
    t.AddTag(TagPlace2, Place2Body(PlaceAt(11, 10, Translate(470 * kTwips, 330 * kTwips))));
    // A lens (clip layer at depth 20) showing stripes at depths 21 to 24.
    Place2 lensPlace = PlaceAt(20, 6, Translate(300 * kTwips, 180 * kTwips));
    lensPlace.clipDepth = 24;
    lensPlace.name = "lens";
    t.AddTag(TagPlace2, Place2Body(lensPlace));
    for (int s = 0; s < 4; s++)
        t.AddTag(TagPlace2, Place2Body(PlaceAt(static_cast<uint16_t>(21 + s), 5,
                                               Translate((240 + 40 * s) * kTwips, 180 * kTwips))));
    t.AddTag(TagPlace2, Place2Body(PlaceAt(30, 4, Translate(40 * kTwips, 330 * kTwips))));
    AddBitmapsStrokesAndMorph(t);
    AddSlider(t);
    AddMenu(t);
    AddCounter(t);
    AddButtonClicks(t);
    DefineHum(t);
    // The title, above everything in the free sky between the photos and the sun.
    constexpr uint16_t kTitleFont = 110;
    constexpr uint16_t kTitle = 111;
    t.AddTag(TagFont2, Font2Body(kTitleFont, *titleFont));
    const FontResult<StaticText> titleText =
        StaticTextBody(kTitle,
                       TextLines(kTitleFont, *titleFont, 32 * kTwips, 0xFF102040, 286 * kTwips,
                                 50 * kTwips, {title}),
                       false);
    if (!titleText) {
        std::fprintf(stderr, "make_demo: %s\n", titleText.error.c_str());
        return 1;
    }
    t.AddTag(TagText, titleText->body);
    t.AddTag(TagPlace2, Place2Body(PlaceAt(90, kTitle, kIdentityMatrix)));
    AddFields(t, *fieldFont);
    // The soundtrack: one block a frame, each frame's share of the MP3.
    const EncodedStream stream = Mp3Stream(*soundtrack, movie.frameRate);
    AddStreamHead(t, stream);

    const char* scenes[] = {"intro", "middle", "finale"};
    for (int scene = 0; scene < 3; scene++) {
        t.AddTag(TagFrameLabel, FrameLabelBody(scenes[scene]));
        for (int i = 0; i < 12; i++) {
            int f = scene * 12 + i;
            if (f > 0) {
                t.AddTag(TagPlace2,
                         Place2Body(MoveAt(30, Translate((40 + 12 * f) * kTwips, 330 * kTwips))));
                for (int s = 0; s < 4; s++)
                    t.AddTag(TagPlace2,
                             Place2Body(MoveAt(
                                 static_cast<uint16_t>(21 + s),
                                 Translate((240 + 40 * s + (f * 4) % 40) * kTwips, 180 * kTwips))));
                // The morph goes there and back every 12 frames.
                Place2 ratio;
                ratio.depth = 44;
                ratio.move = true;
                int phase = f % 12;
                ratio.ratio = static_cast<uint16_t>((phase <= 6 ? phase : 12 - phase) * 65535 / 6);
                t.AddTag(TagPlace2, Place2Body(ratio));
            }
            if (f == 0) t.AddTag(TagStartSound, StartSoundBody(kHumSound, HumStart()));
            AddStreamBlock(t, stream, static_cast<size_t>(f));
            if (f == 23) {
                // The middle scene plays twice: loops counts its ends.
                ActionWriter loop;
                loop.Push("loops").Push("loops").GetVar().Push(1.0f).Add().SetVar();
                ActionWriter::Label done = loop.NewLabel();
                loop.Push("loops").GetVar().Push(2.0f).NumLess().Not().JumpIf(done);
                loop.Push("middle").GotoExpr(true).Bind(done);
                t.AddTag(TagActions, ActionsBody(loop));
            }
            if (f == 35) {
                ActionWriter last;
                last.Stop();
                t.AddTag(TagActions, ActionsBody(last));
            }
            t.ShowFrame();
        }
    }

    if (!WriteFile(argv[1], movie.Finish()) || !WriteFile(argv[2], LevelMovie())) return 1;
    return 0;
}
