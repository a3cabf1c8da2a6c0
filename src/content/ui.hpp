#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "content/layout.hpp"
#include "platform/components.hpp"
#include "platform/object.hpp"
#include "platform/scene.hpp"

namespace content {

class Placements;

// The picture behind a whole screen, as big as the canvas of each shape.
platform::Object& makeBackground(Placements& places);

// A text label at a place on the canvas, its line as wide as the canvas.
platform::Object& makeLabel(platform::Scene& scene, platform::Object* parent, std::string name, platform::Vec3 at,
                            std::string text, float fontSize);
// A text label kept at its places (see Placements).
platform::Object& makeLabel(Placements& places, platform::Object* parent, std::string name,
                            const layout::Places& at, std::string text, float fontSize);

// The first screens' box of what became of a teacher's levels: `text`'s first line is its
// heading and each line after it a line of its own, broken to fit; as many whole lines as
// `room` (each spot the box of the room on that shape) holds on both shapes, at most
// layout::kNoticeMostLines, then "and N more." Nothing for an empty text.
void makeNotice(Placements& places, const std::string& text, const layout::Places& room);

// The words of a screen's notice box as it shows them, its heading first and a line each;
// empty when the screen has none.
std::string noticeText(const platform::Scene& scene);

// Text broken at spaces into lines of at most `columns` characters (a word longer than a
// line is cut), joined by line breaks.
std::string wrapWords(std::string_view text, std::size_t columns);

// A button with a picture and a text label as its children' first, kept at its places, which
// give its size too.
platform::Object& makeButton(Placements& places, platform::Object* parent, std::string name,
                             const layout::Places& at, std::string picture, std::string label,
                             std::function<void()> onClick);

// One row of the help: a picture (a tile's, the chest's, an arrow's; none when empty) and
// the line that says what it is.
struct HelpLine {
  std::string picture;
  std::string text;
};

// A full-canvas panel, hidden at first, with rows of a picture and a line, and a close button.
platform::Object& makeHelpLayer(Placements& places, std::string name, const std::string& title,
                                const std::vector<HelpLine>& lines, std::function<void()> onClose);

}  // namespace content
