// What the screen shows of an attempt beyond the equation: the key taken said on the strip
// and carried on the piece, a trap's swap said and shown on the buttons it brings, a piece
// pushed past the board's edge drawn inside the canvas and under the words, and the help's
// line on the hidden chest.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "content/layout.hpp"
#include "game/levels/cell_codes.hpp"
#include "game/play/button_glow.hpp"
#include "game/play/failure_banner.hpp"
#include "game_fixture.hpp"

namespace {

using platform::Object;
using platform::Vec3;
namespace layout = content::layout;
namespace names = content::names;

LevelRecord board(const char* rows, int start, int end, std::array<int, 4> steps = {1, 1, 1, 1},
                  const std::string& offered = "UDLR") {
  return makeLevelRecord(decodeMapRows(rows), start, end, steps, true, offered == "UDLR", offered == "UD",
                         offered == "LR", false);
}

struct ShownState : GameFixture {
  FailureBanner& strip() { return object(names::kFailureBanner).require<FailureBanner>(); }
  const platform::Image& ringOf(char letter) {
    return need(view().button(letter), "direction button").findChild("Glow")->require<platform::Image>();
  }
  std::string piecePicture() { return piece().object().require<platform::Image>().picture.id; }
  void runFor(double seconds) {
    const double from = runner.engine().clock().time();
    runner.runUntil([&] { return runner.engine().clock().time() - from >= seconds; }, seconds + 1);
  }
};

TEST_F(ShownState, TheKeyIsSaidOnTheStripWithTheEquationStillShownAndCarriedOnThePieceUntilTheRetry) {
  // The key two cells right of the start: one press takes it on the way.
  openOn(board("00000000 00G00000 00000000 00000000 00000000 00000000 00000000 00000000", 8, 62, {1, 1, 1, 2}));
  EXPECT_EQ(piecePicture(), "piece");
  press('R');
  ASSERT_TRUE(controller().attempt().keyHeld());
  EXPECT_EQ(strip().reason(), "Got key!");
  EXPECT_TRUE(strip().object().require<platform::Image>().enabled);
  EXPECT_EQ(strip().object().require<platform::Text>().colour, layout::kNewsColour) << "news, not a failure's red";
  EXPECT_EQ(message(), equation().getEquation()) << "the equation stays on its line";
  EXPECT_EQ(piecePicture(), "piece_key") << "the piece shows the key it carries";

  press('D');
  EXPECT_EQ(message(), equation().getEquation()) << "the next press writes the equation as ever";
  EXPECT_EQ(piecePicture(), "piece_key") << "still carried after the next press";
  runFor(layout::kKeyNewsSeconds);
  EXPECT_FALSE(strip().isShown()) << "the news goes after its seconds";
  EXPECT_EQ(strip().reason(), "");

  click(names::kRetry);
  settle();
  EXPECT_FALSE(controller().attempt().keyHeld());
  EXPECT_EQ(piecePicture(), "piece") << "a new attempt carries no key";
}

TEST_F(ShownState, AFailureAfterTheKeyIsSaidOnTheStripInItsOwnRed) {
  openOn(board("00000000 00G30000 00000000 00000000 00000000 00000000 00000000 00000000", 8, 62, {1, 1, 1, 1}));
  const std::uint32_t red = strip().object().require<platform::Text>().colour;
  EXPECT_NE(red, layout::kNewsColour);
  press('R');
  press('R');
  EXPECT_EQ(strip().reason(), "Got key!");
  press('R');
  EXPECT_EQ(strip().reason(), "You hit a bomb!") << "the reason replaces the news";
  EXPECT_EQ(strip().object().require<platform::Text>().colour, red);
}

TEST_F(ShownState, ATrapsSwapIsSaidOnTheStripAndTheButtonsItBringsGlowOnce) {
  // The trap right above the start on a level of up and down.
  openOn(board("00000000 00000000 00000000 00V00000 00000000 00000000 00000000 00000000", 34, 62, {1, 1, 1, 1}, "UD"));
  EXPECT_FALSE(ringOf('U').enabled);
  press('U');
  runner.frames(2);
  ASSERT_EQ(buttons(), "LR");
  EXPECT_EQ(strip().reason(), "A trap swapped the buttons!");
  EXPECT_EQ(message(), equation().getEquation());
  auto& glow = object(names::kController).require<ButtonGlow>();
  EXPECT_TRUE(glow.isGlowing());
  EXPECT_TRUE(ringOf('L').enabled && ringOf('R').enabled) << "the new pair glows";
  EXPECT_FALSE(ringOf('U').enabled || ringOf('D').enabled) << "the pair gone does not";

  // It grows out and fades, and is gone when its time is up, leaving the buttons as they were.
  const Vec3 buttonScale = view().button('L')->localScale;
  runner.frames(10);
  EXPECT_GT(ringOf('L').object().localScale.x, 1.0f);
  EXPECT_LT(ringOf('L').tint & 0xff, 0xffu);
  runFor(layout::kGlowSeconds);
  EXPECT_FALSE(glow.isGlowing());
  EXPECT_FALSE(ringOf('L').enabled || ringOf('R').enabled);
  EXPECT_EQ(ringOf('L').object().localScale, Vec3(1, 1, 1));
  EXPECT_EQ(view().button('L')->localScale, buttonScale);
  EXPECT_EQ(strip().reason(), "A trap swapped the buttons!") << "the words stay longer than the glow";
  runFor(layout::kTrapNewsSeconds - layout::kGlowSeconds);
  EXPECT_FALSE(strip().isShown());

  // Back on the trap: the swap back is told again; a retry takes the glow off with the level.
  press('L');
  press('R');
  runner.frames(2);
  ASSERT_EQ(buttons(), "UD");
  EXPECT_EQ(strip().reason(), "A trap swapped the buttons!");
  EXPECT_TRUE(ringOf('U').enabled && ringOf('D').enabled);
  click(names::kRetry);
  settle();
  EXPECT_FALSE(glow.isGlowing());
  EXPECT_FALSE(ringOf('U').enabled || ringOf('D').enabled);
}

TEST_F(ShownState, APieceGlidingAcrossATrapSaysNothing) {
  openOn(board("00000000 00000000 00000000 00V00000 00000000 00000000 00000000 00000000", 34, 62, {2, 1, 1, 1}, "UD"));
  press('U');
  runner.frames(5);
  EXPECT_FALSE(strip().isShown());
  EXPECT_FALSE(object(names::kController).require<ButtonGlow>().isGlowing());
}

// A box of the scene: its centre and its size.
struct Box {
  Vec3 centre, size;
  bool within(const platform::Canvas& c) const {
    return centre.x - size.x / 2 >= c.left() && centre.x + size.x / 2 <= c.right() &&
           centre.y - size.y / 2 >= c.bottom() && centre.y + size.y / 2 <= c.top();
  }
  bool overlaps(const Box& o) const {
    return std::abs(centre.x - o.centre.x) * 2 < size.x + o.size.x &&
           std::abs(centre.y - o.centre.y) * 2 < size.y + o.size.y;
  }
};

TEST_F(ShownState, APiecePushedPastTheBoardsEdgeIsDrawnInsideTheCanvasAndUnderTheWords) {
  // An open board; each press of three cells from a cell by an edge takes the piece past it.
  struct Case {
    const char* name;
    int start;
    char press;
    int row, column;  // where the rules have it after the press
  };
  const Case cases[] = {
      {"left from column 1", 24, 'L', 3, -3},
      {"right from column 8", 31, 'R', 3, 10},
      {"up from row 1", 3, 'U', -3, 3},
      {"down from row 8", 59, 'D', 10, 3},
  };
  const platform::Canvas canvases[] = {layout::kUprightCanvas, layout::kSidewaysCanvas};
  for (const Case& c : cases) {
    for (const platform::Canvas& canvas : canvases) {
      const std::string where = std::string(c.name) + (canvas == layout::kUprightCanvas ? " upright" : " sideways");
      runner.engine().setCanvas(canvas);
      openOn(board("00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000", c.start, 36,
                   {3, 3, 3, 3}));
      Object& pieceObject = piece().object();
      const auto& picture = pieceObject.require<platform::Image>();
      const auto drawn = [&] { return Box{picture.drawnCentre(), picture.size}; };

      // Every frame of the glide, and at rest beyond the edge.
      click(view().button(c.press)->name());
      for (int frame = 0; frame < 60 && !piece().isAtRest(); ++frame) {
        runner.frame();
        EXPECT_TRUE(drawn().within(canvas)) << where << ", frame " << frame;
      }
      ASSERT_TRUE(piece().isAtRest()) << where;
      EXPECT_EQ(controller().attempt().row, c.row) << where << ": the rules have the piece where it went";
      EXPECT_EQ(controller().attempt().column, c.column) << where;
      const Box board{layout::kGridTopLeft + Vec3{layout::kBoardSide / 2, -layout::kBoardSide / 2, 0},
                      {layout::kBoardSide, layout::kBoardSide, 0}};
      EXPECT_FALSE(Box({pieceObject.position(), picture.size}).overlaps(board))
          << where << ": the piece itself stands clear of the board";
      EXPECT_TRUE(drawn().within(canvas)) << where << ": its picture is drawn inside the canvas";
      EXPECT_TRUE(drawn().overlaps(board)) << where << ": at the board's edge";

      // The words are drawn over it: made after it, and none of the labels lies under it.
      const std::vector<Object*> roots = scene().roots();
      const auto order = [&](const char* name) {
        return std::find(roots.begin(), roots.end(), &object(name)) - roots.begin();
      };
      for (const char* words : {names::kLevel, names::kMessage, names::kStepCaption, names::kFailureBanner})
        EXPECT_LT(order(names::kPlayer), order(words)) << where << ": the piece is drawn over " << words;
      for (const char* label : {names::kLevel, names::kMessage}) {
        const Object& o = object(label);
        EXPECT_FALSE(drawn().overlaps({o.position(), o.require<platform::Text>().size}))
            << where << ": the piece lies on " << label;
      }
    }
  }
}

TEST_F(ShownState, TheHelpSaysTheChestMayBeHiddenWhereXIsANumber) {
  openGame();
  click(names::kHelp);
  std::vector<std::string> lines;
  for (Object* row : object(names::kHelpLayer).children())
    if (const Object* words = row->findChild("Words")) lines.push_back(words->require<platform::Text>().text);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Chest hidden? It is where x = a number."), lines.end());
}

}  // namespace
