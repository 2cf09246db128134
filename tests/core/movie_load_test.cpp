/*
 * Feeds generated movie files to AppendData in different splits and checks what the Movie has
 * worked out after the calls. A sample file built with MovieWriter serves as the reference: loaded
 * in one call it gives the expected header fields, and delivery in pieces must end in the same
 * state. Other cases pin down when decisions happen, namely at the eighth byte, at the end of the
 * movie header and at the end of a tag, and that a failed result sticks for later calls on that
 * Movie.
 */
#include "core/movie.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "authoring/movie_writer.h"
#include "core/tag_codes.h"
#include "platform/memory.h"

namespace vorla {
namespace {

// A movie with short and long tags, a sprite and four frames.
std::vector<uint8_t> SampleMovie() {
    MovieWriter w;
    w.version = 7;
    w.frameRect = {0, 11000, 0, 8000};
    w.frameRate = FrameRate(12);
    w.AddTag(TagBackground, BackgroundBody(0xFF336699));
    TagStream sprite;
    sprite.ShowFrame();
    sprite.ShowFrame();
    // The sprite holds two show-frame tags of its own. They sit inside this tag's body and must
    // not count towards the four frames of the movie.
    w.AddTag(TagSprite, SpriteBody(1, sprite));
    w.ShowFrame();
    // A 200-byte body cannot use the short form, which ends at 62 bytes, so the sample exercises
    // both header sizes.
    w.AddTag(TagShape, std::vector<uint8_t>(200, 0x55));  // long form
    // The long form is forced here on a small body, so a reader cannot assume that a long header
    // means a large tag.
    w.AddTag(TagFrameLabel, FrameLabelBody("middle"), TagForm::Long);
    w.ShowFrame();
    w.ShowFrame();
    w.AddTag(TagActions, std::vector<uint8_t>(62, 0));  // the largest short form
    w.ShowFrame();
    return w.Finish();
}

// Offsets where each TagShowFrame tag ends, found by walking the file.
std::vector<uint32_t> FrameEnds(const std::vector<uint8_t>& file, uint32_t firstTag) {
    std::vector<uint32_t> ends;
    TagReader r;
    TagReaderInit(r, file.data(), firstTag);
    // The whole file size is passed as the limit, so the walk ends when ReadTagHeader returns a
    // negative value.
    while (ReadTagHeader(r, static_cast<uint32_t>(file.size())) >= 0) {
        if (r.tagCode == TagShowFrame) ends.push_back(r.tagEnd);
        // Jumping to tagEnd skips the body, which keeps the show-frame tags nested in a sprite out
        // of the list.
        r.pos = r.tagEnd;
    }
    return ends;
}

// Compares parsed values and load progress only. Buffer contents are not covered, so a test that
// needs them runs its own memcmp.
void ExpectSameHeader(const Movie& a, const Movie& b) {
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.declaredLength, b.declaredLength);
    EXPECT_EQ(a.available, b.available);
    EXPECT_EQ(a.frameRect.xmax, b.frameRect.xmax);
    EXPECT_EQ(a.frameRect.ymax, b.frameRect.ymax);
    EXPECT_EQ(a.frameRate, b.frameRate);
    EXPECT_EQ(a.framePeriod, b.framePeriod);
    EXPECT_EQ(a.frameCount, b.frameCount);
    EXPECT_EQ(a.firstTagOffset, b.firstTagOffset);
    EXPECT_EQ(a.lastLoadedFrame, b.lastLoadedFrame);
    EXPECT_EQ(a.result, b.result);
}

TEST(MovieLoad, WholeFileParsesHeaderAndLoadsEveryFrame) {
    std::vector<uint8_t> file = SampleMovie();
    Movie m;
    EXPECT_EQ(AppendData(m, file.data(), static_cast<uint32_t>(file.size())), Result::kOk);
    EXPECT_EQ(m.version, 7);
    EXPECT_EQ(m.declaredLength, static_cast<int32_t>(file.size()));
    EXPECT_EQ(m.available, file.size());
    EXPECT_TRUE(m.headerParsed);
    EXPECT_EQ(m.frameRect.xmin, 0);
    EXPECT_EQ(m.frameRect.xmax, 11000);
    EXPECT_EQ(m.frameRect.ymax, 8000);
    EXPECT_EQ(m.frameRate, 12 << 16);
    EXPECT_EQ(m.framePeriod, 83u);  // 65536000 / (12 << 16), truncated
    EXPECT_EQ(m.frameCount, 4u);
    // Loading alone plays nothing: all frames are available, yet the current frame is still -1.
    EXPECT_EQ(m.currentFrame, -1);
    EXPECT_EQ(m.lastLoadedFrame, kAllFramesLoaded);
    // Scanning for loaded frames leaves the playback reader at the first tag.
    EXPECT_EQ(m.reader.pos, m.firstTagOffset);
    EXPECT_EQ(std::memcmp(m.buffer, file.data(), file.size()), 0);
}

TEST(MovieLoad, ByteAtATimeCountsLoadedFramesAsTheyArrive) {
    std::vector<uint8_t> file = SampleMovie();
    Movie whole;
    AppendData(whole, file.data(), static_cast<uint32_t>(file.size()));
    std::vector<uint32_t> frameEnds = FrameEnds(file, whole.firstTagOffset);
    ASSERT_EQ(frameEnds.size(), 4u);

    Movie m;
    for (size_t i = 0; i < file.size(); i++) {
        ASSERT_EQ(AppendData(m, &file[i], 1), Result::kOk);
        uint32_t received = static_cast<uint32_t>(i + 1);
        // The first 7 bytes are not reported as available. The count jumps from 0 to 8 when the
        // eighth arrives.
        EXPECT_EQ(m.available, received < 8 ? 0 : received);
        // The last byte turns lastLoadedFrame into kAllFramesLoaded instead of a frame index, so
        // the final state is checked against the whole load after the loop.
        if (received == file.size()) break;
        // Frame indexes start at 0, so -1 means none is complete. With two show-frame tags fully
        // received the result is 1.
        int32_t expected = -1;
        for (uint32_t end : frameEnds)
            if (end <= received) expected++;
        ASSERT_EQ(m.lastLoadedFrame, expected) << "after " << received << " bytes";
        // The scan stops at the first tag that has not fully arrived.
        EXPECT_LE(m.scanPos, received);
    }
    ExpectSameHeader(m, whole);
}

TEST(MovieLoad, RandomChunksGiveTheSameMovie) {
    std::vector<uint8_t> file = SampleMovie();
    Movie whole;
    AppendData(whole, file.data(), static_cast<uint32_t>(file.size()));
    // The fixed seed makes a failing sequence of chunks repeatable.
    std::mt19937 rng(1234);
    for (int round = 0; round < 50; round++) {
        Movie m;
        size_t at = 0;
        while (at < file.size()) {
            // Zero is in the range on purpose or not, but an empty append must leave the result
            // unchanged; the next line trims the last chunk to what remains.
            size_t n = std::uniform_int_distribution<size_t>(0, 40)(rng);
            if (n > file.size() - at) n = file.size() - at;
            AppendData(m, file.data() + at, static_cast<uint32_t>(n));
            at += n;
        }
        ExpectSameHeader(m, whole);
        EXPECT_EQ(std::memcmp(m.buffer, file.data(), file.size()), 0);
    }
}

TEST(MovieLoad, BadFileHeadersAreNotMovies) {
    std::vector<uint8_t> good = SampleMovie();
    struct Case {
        const char* name;
        std::vector<uint8_t> header;
    } cases[] = {
        {"wrong signature", {'M', 'X', 'W', 1, 40, 0, 0, 0}},
        {"lower-case signature", {'m', 'x', 'v', 1, 40, 0, 0, 0}},
        {"declared length below 8", {'M', 'X', 'V', 1, 7, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Movie m;
        EXPECT_EQ(AppendData(m, c.header.data(), 5), Result::kOk)
            << "nothing is decided before 8 bytes";
        // These 3 bytes complete the 8-byte file header, the point at which signature and length
        // are judged.
        EXPECT_EQ(AppendData(m, c.header.data() + 5, 3), Result::kNotMovie);
        EXPECT_EQ(m.buffer, nullptr);
        // Later data, even a good movie, is ignored.
        EXPECT_EQ(AppendData(m, good.data(), static_cast<uint32_t>(good.size())),
                  Result::kNotMovie);
        EXPECT_EQ(m.available, 0u);
        EXPECT_FALSE(m.headerParsed);
    }
}

TEST(MovieLoad, BytesPastTheDeclaredLengthAreDropped) {
    std::vector<uint8_t> file = SampleMovie();
    std::vector<uint8_t> longer = file;
    longer.insert(longer.end(), 100, 0xEE);
    Movie m;
    EXPECT_EQ(AppendData(m, longer.data(), static_cast<uint32_t>(longer.size())), Result::kOk);
    EXPECT_EQ(m.available, file.size());
    EXPECT_EQ(m.lastLoadedFrame, kAllFramesLoaded);
    // Once the declared length has been received, further data leaves the result at kOk and the
    // count as it was.
    EXPECT_EQ(AppendData(m, longer.data(), 10), Result::kOk);  // still nothing past the end
    EXPECT_EQ(m.available, file.size());
}

TEST(MovieLoad, ADeclaredLengthBeyondTheLimitIsNotAllocated) {
    std::vector<uint8_t> header = {'M', 'X', 'V', 1, 0, 0, 0, 0};
    // One above the limit is the smallest length that must be refused. The loop stores it low byte
    // first in header bytes 4 to 7.
    uint32_t huge = kMaxMovieLength + 1;
    for (int i = 0; i < 4; i++)
        header[4 + i] = static_cast<uint8_t>(huge >> (8 * i));
    // Taken before the append, so an equal count afterwards shows that the refusal left no block
    // behind.
    int64_t live = MemLiveBlocks();
    Movie m;
    EXPECT_EQ(AppendData(m, header.data(), 8), Result::kOutOfMemory);
    EXPECT_EQ(m.buffer, nullptr);
    EXPECT_EQ(MemLiveBlocks(), live);
}

TEST(MovieLoad, BufferAllocationFailureIsFinal) {
    std::vector<uint8_t> file = SampleMovie();
    Movie m;
    // Seven bytes are one short of the file header, so the buffer is not allocated yet and the
    // failure armed next hits that allocation.
    AppendData(m, file.data(), 7);
    MemFailAt(1);
    EXPECT_EQ(AppendData(m, file.data() + 7, 20), Result::kOutOfMemory);
    // Injection is switched off again, so the second kOutOfMemory can only come from the result
    // the movie remembers.
    MemFailAt(0);
    EXPECT_EQ(AppendData(m, file.data() + 27, 10), Result::kOutOfMemory);
    EXPECT_EQ(m.buffer, nullptr);
    EXPECT_FALSE(m.headerParsed);
}

TEST(MovieLoad, HeaderWaitsUntilItIsComplete) {
    // 31-bit rectangle fields make the movie header 8 + 17 + 4 = 29 bytes.
    MovieWriter w;
    // These are the lowest and highest values that fit a signed 31-bit field, which makes the
    // rectangle 17 bytes long.
    w.frameRect = {-(1 << 30), (1 << 30) - 1, 0, 1};
    w.ShowFrame();
    std::vector<uint8_t> file = w.Finish();
    Movie m;
    // One byte short of the 29-byte header, so nothing may be parsed yet.
    AppendData(m, file.data(), 28);
    EXPECT_FALSE(m.headerParsed);
    AppendData(m, file.data() + 28, 1);
    ASSERT_TRUE(m.headerParsed);
    EXPECT_EQ(m.frameRect.xmin, -(1 << 30));
    EXPECT_EQ(m.firstTagOffset, 29u);
}

TEST(MovieLoad, AMovieShorterThan21BytesStillParses) {
    MovieWriter w;
    w.frameRect = {0, 0, 0, 0};              // a 1-byte rectangle: the header is 13 bytes
    std::vector<uint8_t> file = w.Finish();  // just TagEnd after it
    // Guards the premise: if the writer produced a longer file, the test would no longer cover
    // this case.
    ASSERT_LT(file.size(), 21u);
    Movie m;
    for (uint8_t b : file)
        AppendData(m, &b, 1);
    EXPECT_TRUE(m.headerParsed);
    EXPECT_EQ(m.firstTagOffset, 13u);
    EXPECT_EQ(m.lastLoadedFrame, kAllFramesLoaded);
}

TEST(MovieLoad, FramePeriodFromRate) {
    struct Case {
        // The top byte holds whole frames per second and the low byte 256ths, so FrameRate(0, 128)
        // is half a frame per second, or 2000 ms per frame.
        uint16_t rate;  // 8.8
        uint32_t period;
    } cases[] = {{FrameRate(12), 83},       {FrameRate(20), 50},      {FrameRate(1), 1000},
                 {FrameRate(0, 128), 2000}, {FrameRate(255, 255), 3}, {0, 1000}};
    for (const Case& c : cases) {
        // Shifting left by 8 turns 8.8 into the 16.16 value the function takes. For 255 + 255/256
        // that is 65535 << 8 = 16776960, and 65536000 / 16776960 truncates to 3. A rate of zero
        // has no quotient and must give 1000.
        EXPECT_EQ(FramePeriodFromRate(static_cast<Fixed>(uint32_t{c.rate} << 8)), c.period)
            << c.rate;
    }
}

TEST(MovieLoad, ALongTagWhoseLengthIsSplitIsReadOnceItArrives) {
    MovieWriter w;
    w.AddTag(TagShape, std::vector<uint8_t>(100, 1));
    w.ShowFrame();
    std::vector<uint8_t> file = w.Finish();
    Movie whole;
    AppendData(whole, file.data(), static_cast<uint32_t>(file.size()));
    const uint32_t tag = whole.firstTagOffset;
    // Deliver up to the middle of the 4-byte length, then the rest of the
    // shape, then the show-frame tag.
    Movie m;
    // The long header is 2 bytes followed by the 4-byte length, so tag + 4 cuts the length in half
    // and the scan must stay at the start of the tag.
    AppendData(m, file.data(), tag + 4);
    EXPECT_EQ(m.scanPos, tag);
    // The 102 bytes are the other 2 of the length and the 100 of the body, which puts the next tag
    // at 6 + 100 = 106.
    AppendData(m, file.data() + tag + 4, 102);
    EXPECT_EQ(m.scanPos, tag + 106);
    EXPECT_EQ(m.lastLoadedFrame, -1);
    // An empty show-frame tag takes 2 bytes. The end tag is still held back, so the result is
    // frame 0 and not kAllFramesLoaded.
    AppendData(m, file.data() + tag + 106, 2);
    EXPECT_EQ(m.lastLoadedFrame, 0);
}

}  // namespace
}  // namespace vorla
