#include "content/ui.hpp"

#include <algorithm>
#include <utility>

#include "content/layout.hpp"
#include "platform/utf8.hpp"

namespace content {

using platform::Object;
using platform::Vec3;

Object& makeBackground(platform::Scene& scene) {
  Object& o = scene.create("Background");
  o.add<platform::Image>(platform::Picture{"background"}, Vec3{layout::kCanvasWidth, layout::kCanvasHeight, 0});
  return o;
}

Object& makeLabel(platform::Scene& scene, Object* parent, std::string name, Vec3 at, std::string text,
                  float fontSize) {
  Object& o = scene.create(std::move(name), parent);
  o.localPosition = at;
  auto& t = o.add<platform::Text>(std::move(text));
  t.fontSize = fontSize;
  t.size = {layout::kCanvasWidth - 40, fontSize * 1.4f, 0};
  return o;
}

std::string wrapWords(std::string_view text, std::size_t columns) {
  std::string out, line;
  std::size_t lineLength = 0;
  const auto endLine = [&] {
    if (!out.empty()) out += '\n';
    out += line;
    line.clear();
    lineLength = 0;
  };
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
    if (word.empty()) continue;
    while (!word.empty()) {
      // The word's characters that fit on a line, counted as code points.
      std::size_t bytes = 0, characters = 0;
      while (bytes < word.size() && characters < columns) {
        const std::size_t length = platform::firstCodePoint(word.substr(bytes)).length;
        bytes += length == 0 ? 1 : length;
        ++characters;
      }
      const std::size_t room = lineLength == 0 ? columns : columns - std::min(columns, lineLength + 1);
      if (characters > room && lineLength > 0) {
        endLine();
        continue;
      }
      if (lineLength > 0) {
        line += ' ';
        ++lineLength;
      }
      line += word.substr(0, bytes);
      lineLength += characters;
      word.remove_prefix(bytes);
      if (!word.empty()) endLine();
    }
  }
  if (!line.empty()) endLine();
  return out;
}

void makeNotice(platform::Scene& scene, const std::string& text) {
  if (text.empty()) return;
  const std::string lines = wrapWords(text, layout::kNoticeColumns);
  const auto count = float(1 + std::count(lines.begin(), lines.end(), '\n'));
  Object& notice = makeLabel(scene, nullptr, "Notice", {0, layout::kNoticeY, 0}, lines, layout::kNoticeFont);
  auto& t = notice.require<platform::Text>();
  t.colour = layout::kFailureBannerColour;
  t.size = {layout::kCanvasWidth - 40, layout::kNoticeFont * 1.3f * count, 0};
}

Object& makeButton(platform::Scene& scene, Object* parent, std::string name, Vec3 at, Vec3 size, std::string picture,
                   std::string label, std::function<void()> onClick) {
  Object& o = scene.create(std::move(name), parent);
  o.localPosition = at;
  o.add<platform::Image>(platform::Picture{std::move(picture)}, size);
  auto& button = o.add<platform::Button>();
  button.size = size;
  button.onClick = std::move(onClick);
  Object& text = o.createChild("Label");
  auto& t = text.add<platform::Text>(std::move(label));
  t.fontSize = 40;
  t.size = size;
  return o;
}

Object& makeHelpLayer(platform::Scene& scene, std::string name, const std::string& title,
                      const std::vector<HelpLine>& lines, std::function<void()> onClose) {
  Object& layer = scene.create(std::move(name));
  layer.add<platform::Image>(platform::Picture{"panel"}, Vec3{layout::kCanvasWidth, layout::kCanvasHeight, 0})
      .blocksClicks = true;
  makeLabel(scene, &layer, "Title", {0, 620, 0}, title, 64);
  // The rows keep to the board's edges, as everything else on the screen does: a picture
  // at the left edge, the words in one column beside it, whether a row has a picture or not.
  const float left = layout::kGridTopLeft.x, right = -layout::kGridTopLeft.x;
  const float wordsLeft = left + layout::kHelpPicture + layout::kHelpGap;
  float y = layout::kHelpFirstRowY;
  for (const HelpLine& line : lines) {
    Object& row = scene.create("HelpRow", &layer);
    row.localPosition = {0, y, 0};
    if (!line.picture.empty()) {
      Object& picture = row.createChild("Picture");
      picture.localPosition = {left + layout::kHelpPicture / 2, 0, 0};
      picture.add<platform::Image>(platform::Picture{line.picture},
                                   Vec3{layout::kHelpPicture, layout::kHelpPicture, 0});
    }
    Object& words = makeLabel(scene, &row, "Words", {(wordsLeft + right) / 2, 0, 0}, line.text, layout::kHelpFont);
    auto& text = words.require<platform::Text>();
    text.align = platform::Align::Left;
    text.size = {right - wordsLeft, layout::kHelpFont * 1.4f, 0};
    y -= layout::kHelpRowStep;
  }
  makeButton(scene, &layer, "HelpCloseButton", {0, -650, 0}, {300, 110, 0}, "button", "Close", std::move(onClose));
  layer.setActive(false);
  return layer;
}

}  // namespace content
