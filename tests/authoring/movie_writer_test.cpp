// Tag headers, tag streams, sprite bodies and whole movies, read back with
// the tag reader the player uses.
#include "authoring/movie_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/tag_codes.h"
#include "core/tag_reader.h"

namespace vorla {
namespace {

struct Tag {
    int32_t code;
    uint32_t headerSize;
    std::vector<uint8_t> body;
};

// Every tag of a stream of `size` bytes at data, walked as a timeline walks
// it: a header, then pos = tagEnd. Stops at TagEnd, at an incomplete tag or
// at the end of the bytes; `endPos` receives where the walk stopped.
std::vector<Tag> WalkTags(const uint8_t* data, uint32_t size, uint32_t start = 0,
                          uint32_t* endPos = nullptr) {
    std::vector<Tag> tags;
    TagReader r;
    TagReaderInit(r, data, start);
    while (r.pos < size) {
        const int32_t code = ReadTagHeader(r, size);
        if (code < 0) break;
        tags.push_back(
            {code, r.pos - r.tagStart, std::vector<uint8_t>(data + r.pos, data + r.tagEnd)});
        r.pos = r.tagEnd;
        if (code == TagEnd) break;
    }
    if (endPos) *endPos = r.pos;
    return tags;
}

std::vector<Tag> WalkTags(const std::vector<uint8_t>& bytes) {
    return WalkTags(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::vector<uint8_t> Body(size_t n, uint8_t seed = 1) {
    std::vector<uint8_t> body(n);
    for (size_t i = 0; i < n; ++i)
        body[i] = static_cast<uint8_t>(seed + i * 7);
    return body;
}

TEST(MovieWriterTest, TagHeaderForms) {
    struct Case {
        uint32_t code;
        uint32_t length;
        TagForm form;
        uint32_t headerSize;
    };
    const Case cases[] = {
        {TagShowFrame, 0, TagForm::Auto, 2},
        {TagActions, 1, TagForm::Auto, 2},
        {TagPlace2, 62, TagForm::Auto, 2},  // the longest short body
        {TagPlace2, 63, TagForm::Auto, 6},  // 63 is the long-form marker
        {TagShape, 64, TagForm::Auto, 6},
        {TagEnd, 0, TagForm::Long, 6},
        {TagBackground, 3, TagForm::Long, 6},
        {TagPlace2, 62, TagForm::Long, 6},
        {TagBitsLossless, 100000, TagForm::Auto, 6},
        {kMaxTagCode, 62, TagForm::Auto, 2},
        {kMaxTagCode, 70000, TagForm::Long, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " length " << c.length);
        TagStream s;
        s.AddTag(c.code, Body(c.length), c.form);
        const std::vector<uint8_t>& bytes = s.Bytes();
        ASSERT_EQ(bytes.size(), c.headerSize + c.length);
        const uint16_t word = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
        EXPECT_EQ(word >> 6, c.code);
        EXPECT_EQ(word & 63, c.headerSize == 2 ? c.length : 63u);

        const std::vector<Tag> tags = WalkTags(bytes);
        ASSERT_EQ(tags.size(), 1u);
        EXPECT_EQ(tags[0].code, static_cast<int32_t>(c.code));
        EXPECT_EQ(tags[0].headerSize, c.headerSize);
        EXPECT_EQ(tags[0].body, Body(c.length));

        // One byte short of the body and the reader must still be waiting.
        TagReader r;
        TagReaderInit(r, bytes.data(), 0);
        EXPECT_EQ(ReadTagHeader(r, static_cast<uint32_t>(bytes.size() - 1)), -1);
    }
}

TEST(MovieWriterTest, TagCodeBeyondTenBitsThrows) {
    BitWriter w;
    EXPECT_THROW(WriteTagHeader(w, kMaxTagCode + 1, 0), std::out_of_range);
    TagStream s;
    EXPECT_THROW(s.AddTag(kMaxTagCode + 1, {}), std::out_of_range);
    EXPECT_TRUE(s.Bytes().empty());
}

TEST(MovieWriterTest, StreamCountsFramesAndEnd) {
    TagStream s;
    EXPECT_FALSE(s.Ended());
    s.AddTag(TagActions, Body(5));
    s.ShowFrame();
    s.AddTag(TagShowFrame, {});  // a frame however it is added
    EXPECT_EQ(s.FrameCount(), 2u);
    s.End();
    EXPECT_TRUE(s.Ended());
    s.AddTag(TagActions, {});  // anything after an end reopens the stream
    EXPECT_FALSE(s.Ended());
    s.AddTag(TagEnd, {});
    EXPECT_TRUE(s.Ended());
    s.AddRaw({0x40});  // raw bytes count as neither
    EXPECT_FALSE(s.Ended());
    EXPECT_EQ(s.FrameCount(), 2u);
}

// Random bodies and forms back to back: every tag comes back with its code
// and bytes, and the walk ends exactly at the end of the stream.
TEST(MovieWriterTest, RandomTagStreamReadsBack) {
    std::mt19937 rng(5);
    TagStream s;
    std::vector<Tag> want;
    for (int i = 0; i < 2000; ++i) {
        const uint32_t code = 1 + rng() % kMaxTagCode;  // TagEnd would stop the walk
        const size_t length = rng() % 4 == 0 ? rng() % 600 : rng() % 70;
        const TagForm form = rng() % 5 == 0 ? TagForm::Long : TagForm::Auto;
        const std::vector<uint8_t> body = Body(length, static_cast<uint8_t>(rng()));
        s.AddTag(code, body, form);
        want.push_back(
            {static_cast<int32_t>(code), form == TagForm::Long || length > 62 ? 6u : 2u, body});
    }
    uint32_t end = 0;
    const std::vector<Tag> got =
        WalkTags(s.Bytes().data(), static_cast<uint32_t>(s.Bytes().size()), 0, &end);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].code, want[i].code) << i;
        ASSERT_EQ(got[i].headerSize, want[i].headerSize) << i;
        ASSERT_EQ(got[i].body, want[i].body) << i;
    }
    EXPECT_EQ(end, s.Bytes().size());
}

TEST(MovieWriterTest, PlainRecordBodies) {
    EXPECT_EQ(BackgroundBody(0xFF332211), (std::vector<uint8_t>{0x11, 0x22, 0x33}));
    EXPECT_EQ(FrameLabelBody("Intro"), (std::vector<uint8_t>{'I', 'n', 't', 'r', 'o', 0}));
    EXPECT_EQ(FrameLabelBody(""), (std::vector<uint8_t>{0}));
    EXPECT_EQ(FreeCharacterBody(0xBEEF), (std::vector<uint8_t>{0xEF, 0xBE}));
}

// Reads the file and movie headers the way the movie loader does.
struct Header {
    std::string signature;
    uint8_t version;
    uint32_t declaredLength;
    Rect frameRect;
    uint16_t frameRate;
    uint16_t frameCount;
    uint32_t firstTag;
};

Header ReadHeader(const std::vector<uint8_t>& file) {
    TagReader r;
    TagReaderInit(r, file.data(), 0);
    r.tagEnd = static_cast<uint32_t>(file.size());
    Header h;
    h.signature.assign(file.begin(), file.begin() + 3);
    r.pos = 3;
    h.version = ReadU8(r);
    h.declaredLength = ReadU32(r);
    h.frameRect = ReadRect(r);
    h.frameRate = ReadU16(r);
    h.frameCount = ReadU16(r);
    h.firstTag = r.pos;
    return h;
}

TEST(MovieWriterTest, MovieReadsBack) {
    MovieWriter movie;
    movie.version = 4;
    movie.frameRect = {0, 320 * 20, 0, 240 * 20};
    movie.frameRate = FrameRate(24, 128);
    movie.AddTag(TagBackground, BackgroundBody(0x00336699));
    movie.AddTag(TagFrameLabel, FrameLabelBody("start"));
    movie.ShowFrame();
    movie.AddTag(TagPlace2, Body(80));  // a long body among short ones
    movie.ShowFrame();
    movie.AddTag(TagFreeCharacter, FreeCharacterBody(7));
    movie.ShowFrame();
    const std::vector<uint8_t> file = movie.Finish();

    const Header h = ReadHeader(file);
    EXPECT_EQ(h.signature, "MXV");
    EXPECT_EQ(h.version, 4);
    EXPECT_EQ(h.declaredLength, file.size());
    EXPECT_EQ(h.frameRect.xmin, 0);
    EXPECT_EQ(h.frameRect.xmax, 6400);
    EXPECT_EQ(h.frameRect.ymin, 0);
    EXPECT_EQ(h.frameRect.ymax, 4800);
    EXPECT_EQ(h.frameRate, 0x1880);
    EXPECT_EQ(h.frameCount, 3);

    uint32_t end = 0;
    const std::vector<Tag> tags =
        WalkTags(file.data(), static_cast<uint32_t>(file.size()), h.firstTag, &end);
    const int32_t wantCodes[] = {TagBackground, TagFrameLabel,    TagShowFrame, TagPlace2,
                                 TagShowFrame,  TagFreeCharacter, TagShowFrame, TagEnd};
    ASSERT_EQ(tags.size(), std::size(wantCodes));
    for (size_t i = 0; i < tags.size(); ++i)
        EXPECT_EQ(tags[i].code, wantCodes[i]) << i;
    EXPECT_EQ(tags[0].body, (std::vector<uint8_t>{0x99, 0x66, 0x33}));
    EXPECT_STREQ(reinterpret_cast<const char*>(tags[1].body.data()), "start");
    EXPECT_EQ(tags[3].body.size(), 80u);
    EXPECT_EQ(tags[3].headerSize, 6u);
    EXPECT_EQ(tags[5].body, (std::vector<uint8_t>{7, 0}));
    EXPECT_TRUE(tags[7].body.empty());
    EXPECT_EQ(end, file.size()) << "TagEnd is the last thing in the file";
}

TEST(MovieWriterTest, MovieHeaderDefaultsAndOverrides) {
    MovieWriter empty;
    std::vector<uint8_t> file = empty.Finish();
    Header h = ReadHeader(file);
    EXPECT_EQ(h.frameCount, 0);
    EXPECT_EQ(h.declaredLength, file.size());
    ASSERT_EQ(WalkTags(file.data(), static_cast<uint32_t>(file.size()), h.firstTag).size(), 1u);
    EXPECT_EQ(file.size(), h.firstTag + 2u) << "just a short TagEnd after the header";

    // A frame rectangle of 31-bit fields makes the movie header longer than
    // the 21 bytes a loader looks at first; it must still read back whole.
    MovieWriter wide;
    wide.frameRect = {kRecordFieldMin, kRecordFieldMax, -1, 1};
    wide.frameCount = 500;  // declared, whatever the stream holds
    wide.ShowFrame();
    file = wide.Finish();
    h = ReadHeader(file);
    EXPECT_EQ(h.frameRect.xmin, kRecordFieldMin);
    EXPECT_EQ(h.frameRect.xmax, kRecordFieldMax);
    EXPECT_EQ(h.frameCount, 500);
    EXPECT_GT(h.firstTag, 21u);
    EXPECT_EQ(h.declaredLength, file.size());
}

TEST(MovieWriterTest, FinishOptionsForBrokenMovies) {
    MovieWriter movie;
    movie.ShowFrame();
    const std::vector<uint8_t> normal = movie.Finish();

    // Without TagEnd: the file stops after the last ShowFrame.
    const std::vector<uint8_t> open = movie.Finish({.appendEnd = false});
    EXPECT_EQ(open.size(), normal.size() - 2);
    Header h = ReadHeader(open);
    EXPECT_EQ(h.declaredLength, open.size());
    std::vector<Tag> tags = WalkTags(open.data(), static_cast<uint32_t>(open.size()), h.firstTag);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].code, TagShowFrame);

    // A lying declared length changes nothing else.
    const std::vector<uint8_t> lying = movie.Finish({.declaredLength = 7});
    EXPECT_EQ(ReadHeader(lying).declaredLength, 7u);
    EXPECT_EQ(lying.size(), normal.size());
    EXPECT_TRUE(std::equal(lying.begin() + 8, lying.end(), normal.begin() + 8));

    // An explicit end is not doubled.
    movie.tags.End();
    EXPECT_EQ(movie.Finish(), normal);
}

TEST(MovieWriterTest, SpriteBodyCarriesItsOwnStream) {
    TagStream inner;
    inner.AddTag(TagPlace2, Body(10));
    inner.ShowFrame();
    inner.AddTag(TagActions, Body(200));
    inner.ShowFrame();
    const std::vector<uint8_t> body = SpriteBody(12, inner);

    MovieWriter movie;
    movie.AddTag(TagSprite, body);
    movie.ShowFrame();
    const std::vector<uint8_t> file = movie.Finish();
    const Header h = ReadHeader(file);
    const std::vector<Tag> top =
        WalkTags(file.data(), static_cast<uint32_t>(file.size()), h.firstTag);
    ASSERT_EQ(top.size(), 3u);
    ASSERT_EQ(top[0].code, TagSprite);
    EXPECT_EQ(top[0].body, body);

    // The embedded stream, walked as a sprite timeline walks it: its own
    // reader from offset 0, available = the stream's length.
    TagReader r;
    TagReaderInit(r, top[0].body.data(), 0);
    r.tagEnd = static_cast<uint32_t>(top[0].body.size());
    EXPECT_EQ(ReadU16(r), 12);
    EXPECT_EQ(ReadU16(r), 2);
    const uint8_t* stream = top[0].body.data() + 4;
    const uint32_t length = static_cast<uint32_t>(top[0].body.size() - 4);
    uint32_t end = 0;
    const std::vector<Tag> tags = WalkTags(stream, length, 0, &end);
    ASSERT_EQ(tags.size(), 5u);
    EXPECT_EQ(tags[0].code, TagPlace2);
    EXPECT_EQ(tags[0].body, Body(10));
    EXPECT_EQ(tags[1].code, TagShowFrame);
    EXPECT_EQ(tags[2].code, TagActions);
    EXPECT_EQ(tags[2].body, Body(200));
    EXPECT_EQ(tags[3].code, TagShowFrame);
    EXPECT_EQ(tags[4].code, TagEnd);
    EXPECT_EQ(end, length) << "the TagEnd closes the sprite body";
}

TEST(MovieWriterTest, SpriteBodyFrameCountAndEnd) {
    TagStream ended;
    ended.ShowFrame();
    ended.End();
    // An ended stream is taken as it is; a given frame count wins.
    EXPECT_EQ(SpriteBody(1, ended, 9),
              (std::vector<uint8_t>{1, 0, 9, 0, TagShowFrame << 6, 0, 0, 0}));
    EXPECT_EQ(SpriteBody(0xFFFF, TagStream{}), (std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace vorla
