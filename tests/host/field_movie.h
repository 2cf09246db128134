// The window tests' movie with one input field, shared by the typing and
// the menu tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/actions.h"
#include "authoring/display_tags.h"
#include "authoring/edit_text.h"
#include "authoring/fonts.h"
#include "authoring/movie_writer.h"
#include "core/tag_codes.h"

namespace vorla::host::testing {

// A 200 x 60 pixel movie with one input field bound to "name", 180 x 24
// pixels at (10, 10), in Liberation Sans outlines of Latin-1's letters.
inline std::vector<uint8_t> FieldMovie() {
    std::string letters;
    for (int c = 32; c < 256; c++)
        if (c < 127 || c >= 0xC0) letters += static_cast<char>(c);
    const FontResult<FontData> font = LoadFont(
        std::string(VORLA_LIBERATION_FONTS) + "/LiberationSans-Regular.ttf", CodesOf(letters));
    EXPECT_TRUE(font) << font.error;
    MovieWriter w;
    w.frameRect = {0, 4000, 0, 1200};
    if (!font) return w.Finish();
    w.AddTag(TagFont2, Font2Body(1, *font));
    EditTextTag tag;
    tag.id = 2;
    tag.bounds = {0, 180 * 20, 0, 24 * 20};
    tag.outlines = true;
    tag.border = true;
    tag.font = EditTextFont{1, 16 * 20};
    tag.variableName = "name";
    w.AddTag(TagEditText, EditTextBody(tag));
    Place2 place;
    place.depth = 1;
    place.characterId = 2;
    place.matrix = Translate(10 * 20, 10 * 20);
    w.AddTag(TagPlace2, Place2Body(place));
    ActionWriter stop;
    stop.Stop();
    w.AddTag(TagActions, ActionsBody(stop));
    w.ShowFrame();
    return w.Finish();
}

}  // namespace vorla::host::testing
