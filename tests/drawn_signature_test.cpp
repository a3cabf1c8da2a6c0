// The window draws a frame only when it would show something new: the signature of what
// would be drawn must change with everything a player could see change, and with nothing
// else.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/components.hpp"
#include "platform/headless/headless.hpp"
#include "platform/sdl/drawn_signature.hpp"

namespace {

using platform::Animator;
using platform::Image;
using platform::InputField;
using platform::Object;
using platform::Scene;
using platform::Text;
using platform::Vec3;
using platform::sdl::drawnSignature;
using platform::sdl::PaintOptions;
using platform::sdl::Viewport;

// A canvas of 900 × 1600 centred on the scene's origin, as the game's upright one is.
constexpr platform::Canvas kTallCanvas{{0, 0, 0}, {900, 1600, 0}};

// The window is exactly half the canvas each way, 450 of 900 and 800 of 1600, so both sides scale
// by the same factor.
struct DrawnSignature : ::testing::Test {
  platform::headless::Runner runner;
  platform::Engine& engine = runner.engine();
  Viewport view = Viewport::fit(kTallCanvas, 450, 800);
  PaintOptions paint;

  Scene& board() {
    engine.registerScene("Board", [](Scene& s) {
      Object& piece = s.create("piece");
      piece.add<Image>(platform::Picture{"piece"}, Vec3{60, 60, 0});
      piece.add<Animator>();
      s.create("equation").add<Text>("x + 2 = 5");
      Object& name = s.create("name");
      // The field starts without focus, so the board has no blinking caret until a test asks for
      // one.
      name.add<InputField>().placeholder = "Your name";
      s.create("help").setActive(false);
    });
    engine.loadSceneNow("Board");
    return runner.scene();
  }
  // Reads the engine's scene afresh at every call, so a change made to an object shows in the next
  // signature without a frame being run.
  platform::sdl::DrawnSignature at(double time = 0.1) { return drawnSignature(engine.scene(), view, time, paint); }
};

TEST_F(DrawnSignature, WhatAPlayerSeesChangeChangesItAndNothingElseDoes) {
  Scene& s = board();
  const auto still = at();
  EXPECT_EQ(at(), still) << "the same scene, the same signature";
  EXPECT_EQ(at(5.1), still) << "time alone changes nothing on a screen without a caret";
  EXPECT_FALSE(still.moving);

  struct Case {
    const char* what;
    std::function<void()> change, undo;
  };
  Object& piece = s.require("piece");
  Image& image = *piece.get<Image>();
  Text& equation = *s.require("equation").get<Text>();
  // The cases share one scene, so each undo has to put back exactly what its change replaced, or
  // the cases after it would start from a different picture. The lambdas hold references into the
  // scene, which must stay loaded while the table is in use.
  const std::vector<Case> cases = {
      {"the piece moved", [&] { piece.localPosition.x += 1; }, [&] { piece.localPosition.x -= 1; }},
      {"the piece turned", [&] { piece.rotation = 90; }, [&] { piece.rotation = 0; }},
      {"the piece's picture", [&] { image.picture.id = "piece_key"; }, [&] { image.picture.id = "piece"; }},
      {"the piece's tint", [&] { image.tint = 0xff0000ff; }, [&] { image.tint = 0xffffffff; }},
      {"the piece drawn at the edge of a box it stands outside",
       [&] { image.keptWithin = platform::Bounds{100, 200, 100, 200}; }, [&] { image.keptWithin.reset(); }},
      {"the piece hidden", [&] { piece.setActive(false); }, [&] { piece.setActive(true); }},
      {"the equation's words", [&] { equation.text = "x = 3"; }, [&] { equation.text = "x + 2 = 5"; }},
      {"the equation's colour", [&] { equation.colour = 0xff0000ff; }, [&] { equation.colour = 0x202020ff; }},
  };
  for (const Case& c : cases) {
    c.change();
    // The change has to show in the hash itself, while the check after the undo compares
    // signatures as a whole.
    EXPECT_NE(at().hash, still.hash) << c.what;
    c.undo();
    EXPECT_EQ(at(), still) << c.what << ", undone";
  }
  // The height stays at 800 and the width goes from 450 to 600. The fixture's own view is left
  // alone, so at() can still be compared with the first signature below.
  Viewport wider = Viewport::fit(kTallCanvas, 600, 800);
  EXPECT_NE(drawnSignature(engine.scene(), wider, 0.1, paint).hash, still.hash) << "the window's size";
  // Comes last because nothing takes the object away again, and no later signature would equal the
  // first one.
  s.create("effect").add<Image>(platform::Picture{"effect/flash"}, Vec3{100, 100, 0});
  EXPECT_NE(at().hash, still.hash) << "an object that came";
}

TEST_F(DrawnSignature, AFocusedFieldsCaretBlinksApartFromTheRestAndADyingPieceKeepsMoving) {
  Scene& s = board();
  InputField& field = *s.require("name").get<InputField>();
  field.focused = true;
  // The two times fall in different phases of the blink. The time 1.1 used below is one second
  // after the first and finds the caret as it was at 0.1.
  const auto shown = at(0.1), hidden = at(0.7);
  EXPECT_EQ(shown.hash, hidden.hash) << "a blink is not a change that starts the painter's animations";
  EXPECT_NE(shown.carets, hidden.carets) << "but it is drawn";
  EXPECT_EQ(at(1.1), shown);

  Animator& animator = *s.require("piece").get<Animator>();
  // The trigger's name comes from the same paint options that at() hands to the signature, so both
  // sides mean the same trigger. No frame runs in between: setting it is enough to count as
  // moving.
  animator.setTrigger(Animator::stringToHash(paint.dieTrigger));
  EXPECT_TRUE(at().moving) << "the piece spins away for as long as it is there";
}

}  // namespace
