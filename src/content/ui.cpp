#include "content/ui.hpp"

#include <algorithm>
#include <utility>

#include "content/layout.hpp"
#include "content/placements.hpp"
#include "platform/utf8.hpp"

namespace content {

using platform::Object;
using platform::Vec3;

namespace {

// A canvas's box, as the spot of what covers it whole.
constexpr layout::Spot covering(const platform::Canvas& canvas) { return {canvas.centre, canvas.size}; }
constexpr layout::Places kWholeCanvas{covering(layout::kUprightCanvas), covering(layout::kSidewaysCanvas)};

}  // namespace

Object& makeBackground(Placements& places) {
  Object& o = places.scene().create("Background");
  // A gradient with a few faint marks: rasterised at half the screen's pixels, it is the
  // first frame's largest picture at a quarter of the work (on a phone, 10 MB less to fill).
  o.add<platform::Image>(platform::Picture{"background"}, Vec3{}).density = 0.5f;
  return places.place(o, kWholeCanvas);
}

Object& makeLabel(platform::Scene& scene, Object* parent, std::string name, Vec3 at, std::string text,
                  float fontSize) {
  Object& o = scene.create(std::move(name), parent);
  o.localPosition = at;
  auto& t = o.add<platform::Text>(std::move(text));
  t.fontSize = fontSize;
  t.size = {layout::kLineWidth, fontSize * 1.4f, 0};
  return o;
}

Object& makeLabel(Placements& places, Object* parent, std::string name, const layout::Places& at, std::string text,
                  float fontSize) {
  return places.place(makeLabel(places.scene(), parent, std::move(name), {}, std::move(text), fontSize), at);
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

namespace {

std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1))
    lines.emplace_back(text.substr(0, end));
  lines.emplace_back(text);
  return lines;
}

float rowsHigh(const std::string& wrapped, float font) {
  return float(1 + std::count(wrapped.begin(), wrapped.end(), '\n')) * font * layout::kNoticeRowStep;
}

// A notice box's height with these lines under its heading.
float noticeHigh(const std::vector<std::string>& lines) {
  float high = 2 * layout::kNoticePadding + layout::kNoticeHeadingFont * layout::kNoticeRowStep;
  for (const std::string& line : lines) high += rowsHigh(line, layout::kNoticeFont);
  return high;
}

// The lines a notice box shows in a room so high: as many as fit, at most a few, the first
// always; then how many more there are.
std::vector<std::string> linesThatFit(const std::vector<std::string>& lines, float roomHigh) {
  for (std::size_t shown = std::min(lines.size(), layout::kNoticeMostLines);; --shown) {
    std::vector<std::string> fit(lines.begin(), lines.begin() + std::ptrdiff_t(shown));
    if (shown < lines.size()) fit.push_back("and " + std::to_string(lines.size() - shown) + " more.");
    if (shown <= 1 || noticeHigh(fit) <= roomHigh) return fit;
  }
}

}  // namespace

void makeNotice(Placements& places, const std::string& text, const layout::Places& room) {
  if (text.empty()) return;
  using namespace layout;
  std::vector<std::string> lines = linesOf(text);
  const std::string heading = std::move(lines.front());
  lines.erase(lines.begin());
  for (std::string& line : lines) line = wrapWords(line, kNoticeColumns);
  // The same lines on both shapes, so that a phone turned shows the same box.
  lines = linesThatFit(lines, std::min(room.upright.size.y, room.sideways.size.y));
  const float high = noticeHigh(lines);

  const auto topOf = [&](const Spot& spot) {
    return Spot{{spot.at.x, spot.at.y + spot.size.y / 2 - high / 2, 0}, {kNoticeWidth, high, 0}};
  };
  Object& box = places.scene().create("Notice");
  box.add<platform::Image>(platform::Picture{"panel"}, Vec3{});
  places.place(box, {topOf(room.upright), topOf(room.sideways)});
  const float wordsWide = kNoticeWidth - 2 * kNoticePadding;
  float top = high / 2 - kNoticePadding;
  const auto row = [&](std::string name, std::string words, float font, float rowsHigh) -> platform::Text& {
    Object& o = makeLabel(places.scene(), &box, std::move(name), {0, top - rowsHigh / 2, 0}, std::move(words), font);
    top -= rowsHigh;
    auto& t = o.require<platform::Text>();
    t.size = {wordsWide, rowsHigh, 0};
    t.align = platform::Align::Left;
    return t;
  };
  row("NoticeHeading", heading, kNoticeHeadingFont, kNoticeHeadingFont * kNoticeRowStep).colour = kFailureBannerColour;
  for (std::string& line : lines) {
    const float rows = rowsHigh(line, kNoticeFont);
    row("NoticeLine", std::move(line), kNoticeFont, rows);
  }
}

std::string noticeText(const platform::Scene& scene) {
  const Object* box = scene.find("Notice");
  if (!box) return "";
  std::string text;
  for (const Object* line : box->children())
    if (const auto* t = line->get<platform::Text>()) text += (text.empty() ? "" : "\n") + t->text;
  return text;
}

Object& makeButton(Placements& places, Object* parent, std::string name, const layout::Places& at,
                   std::string picture, std::string label, std::function<void()> onClick) {
  Object& o = places.scene().create(std::move(name), parent);
  o.add<platform::Image>(platform::Picture{std::move(picture)}, Vec3{});
  o.add<platform::Button>().onClick = std::move(onClick);
  o.createChild("Label").add<platform::Text>(std::move(label)).fontSize = 40;
  return places.place(o, at);
}

namespace {

// Where a help row's picture and words stand on a row centred in a column `width` wide: the
// picture at the column's left edge, the words in a column of their own beside it. Words with
// no picture may reach further, to `wordsRight`.
struct HelpRowShape {
  float width;
  float wordsRight;
  float pictureX() const { return -width / 2 + layout::kHelpPicture / 2; }
  float wordsLeft() const { return -width / 2 + layout::kHelpPicture + layout::kHelpGap; }
  layout::Spot words() const {
    return {{(wordsLeft() + wordsRight) / 2, 0, 0}, {wordsRight - wordsLeft(), layout::kHelpFont * 1.4f, 0}};
  }
};

}  // namespace

Object& makeHelpLayer(Placements& places, std::string name, const std::string& title,
                      const std::vector<HelpLine>& lines, std::function<void()> onClose) {
  platform::Scene& scene = places.scene();
  Object& layer = scene.create(std::move(name));
  layer.add<platform::Image>(platform::Picture{"panel"}, Vec3{}).blocksClicks = true;
  places.place(layer, kWholeCanvas);
  makeLabel(places, &layer, "Title", layout::kHelpTitle, title, layout::kHelpTitleFont);
  // The rows keep to the board's edges, as everything else on the screen does: a picture
  // at the left edge, the words in one column beside it, whether a row has a picture or not.
  // On a wide screen the rows with a picture fill two columns, the first the fuller, and the
  // lines of words alone come under both.
  const HelpRowShape upright{layout::kHelpColumnWidth, layout::kHelpColumnWidth / 2};
  const float columnWidth = layout::kHelpColumnWidthSideways;
  const auto [leftColumn, rightColumn] = layout::kHelpColumnsSideways;
  const HelpRowShape inColumn{columnWidth, columnWidth / 2};
  const HelpRowShape underBoth{columnWidth, rightColumn - leftColumn + columnWidth / 2};
  const auto pictured = std::size_t(std::count_if(lines.begin(), lines.end(), [](const HelpLine& line) {
    return !line.picture.empty();
  }));
  const std::size_t perColumn = (pictured + 1) / 2;
  std::size_t picturesSoFar = 0, wordsSoFar = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const HelpLine& line = lines[i];
    const bool withPicture = !line.picture.empty();
    // Two columns, the first the fuller: no division, which a list without pictures would make by 0.
    const std::size_t column = withPicture && picturesSoFar >= perColumn ? 1 : 0;
    const std::size_t slot = withPicture ? picturesSoFar - column * perColumn : perColumn + wordsSoFar;
    (withPicture ? picturesSoFar : wordsSoFar) += 1;
    const HelpRowShape& sideways = withPicture ? inColumn : underBoth;
    Object& row = places.place(scene.create("HelpRow", &layer),
                               {{{0, layout::kHelpFirstRowY - float(i) * layout::kHelpRowStep, 0}},
                                {{column == 0 ? leftColumn : rightColumn,
                                  layout::kHelpFirstRowYSideways - float(slot) * layout::kHelpRowStep, 0}}});
    if (withPicture) {
      Object& picture = row.createChild("Picture");
      picture.add<platform::Image>(platform::Picture{line.picture},
                                   Vec3{layout::kHelpPicture, layout::kHelpPicture, 0});
      places.place(picture, {{{upright.pictureX(), 0, 0}}, {{sideways.pictureX(), 0, 0}}});
    }
    Object& words = makeLabel(places, &row, "Words", {upright.words(), sideways.words()}, line.text, layout::kHelpFont);
    words.require<platform::Text>().align = platform::Align::Left;
  }
  makeButton(places, &layer, "HelpCloseButton", layout::kHelpClose, "button", "Close", std::move(onClose));
  layer.setActive(false);
  return layer;
}

}  // namespace content
