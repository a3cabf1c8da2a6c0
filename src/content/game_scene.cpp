/*
 * Builds the play screen: the board, the chest, the piece, the buttons, the help and the
 * components that run them, joined by plain pointers and click callbacks. buildGameScene() and
 * buildPackGameScene() both go through buildGameSceneWith(), and the pack's version then sets its
 * own numbering, opening and last level on the finished controller. Objects are made in an order
 * that matters twice: for which partners a component can find, and for what is drawn over what.
 * The callbacks hold references to components of the scene, so those must live as long as the
 * buttons do.
 */
#include "content/game_scene.hpp"

#include <array>
#include <functional>
#include <string>

#include "content/geometry.hpp"
#include "content/layout.hpp"
#include "content/placements.hpp"
#include "content/sounds.hpp"
#include "content/tiles.hpp"
#include "content/ui.hpp"
#include "game/play/button_glow.hpp"
#include "game/play/failure_banner.hpp"
#include "game/board/game_controller2.hpp"
#include "game/board/hint_controller.hpp"
#include "game/board/hint_pointer.hpp"
#include "game/equation/equation_manager.hpp"
#include "game/equation/step_caption.hpp"
#include "game/board/shortest_path_holder.hpp"
#include "game/levels/builtin_levels.hpp"
#include "game/player/player_controller.hpp"
#include "game/scores/play_report.hpp"
#include "game/scores/post_data_script.hpp"
#include "platform/engine.hpp"

namespace content {

using platform::Object;
using platform::Vec3;

void buildGameScene(platform::Scene& scene) { buildGameSceneWith(scene, builtinLevels()); }

// Gives null when the scene has no object of that name, so a caller can ask about whichever scene
// is open and must test the result.
PlayReport* playReportOf(platform::Scene& scene) {
  platform::Object* o = scene.find(names::kPlayReport);
  return o ? o->get<PlayReport>() : nullptr;
}

void buildPackGameScene(platform::Scene& scene, std::vector<LevelRecord> levels, std::vector<int> numbers,
                        int opening) {
  // Taken before the move on the next line empties the vector; it becomes lastLevel.
  const int count = int(levels.size());
  buildGameSceneWith(scene, std::move(levels));
  // The controller exists only once the scene is built, so the pack's values are written over its
  // defaults here. The finish screen follows level `count`, counted by place in the list and not
  // by the teacher's numbers.
  auto& controller = scene.require(names::kController).require<Game_Controller2>();
  controller.levelNumbers = std::move(numbers);
  controller.openingLevel = opening;
  controller.lastLevel = count;
}

void buildGameSceneWith(platform::Scene& scene, std::vector<LevelRecord> levels) {
  platform::Engine& engine = scene.engine();
  // Gravity and scale belong to the engine and not to the scene, so each build sets them for
  // itself.
  engine.physics().gravity = {0, layout::kGravity, 0};
  engine.physics().unitsPerPhysicsUnit = layout::kUnitsPerPhysicsUnit;

  Placements& places = makePlacements(scene);
  makeBackground(places);

  Object& grid = scene.create(names::kGrid);
  grid.localPosition = layout::kGridTopLeft;
  auto& cells = grid.add<platform::GridContainer>();
  cells.columns = 8;
  // boardGeometry() hands the same kCell to the solver. A size typed in here instead would make
  // the hints reckon with another board than the one drawn.
  cells.cellSize = {layout::kCell, layout::kCell, 0};

  Object& chest = scene.create(names::kChest);
  chest.setTag("Finish");
  chest.add<platform::Image>(platform::Picture{"chest"}, Vec3{layout::kPieceSize, layout::kPieceSize, 0});
  // The chest's box has a tile's size, which boardGeometry() relies on for chestCollider.
  chest.add<platform::Collider>(Vec3{layout::kTileCollider, layout::kTileCollider, 0}, false);

  // The piece comes before the level controller, so that it has found its partners when
  // the controller lays out the first level.
  Object& piece = scene.create(names::kPlayer);
  piece.add<platform::Image>(platform::Picture{"piece"}, Vec3{layout::kPieceSize, layout::kPieceSize, 0}).keptWithin =
      layout::kPieceDrawnWithin;
  piece.add<platform::Collider>(Vec3{layout::kPieceCollider, layout::kPieceCollider, 0}, true);
  piece.add<platform::Body2D>().isKinematic = true;
  piece.add<platform::Animator>();
  // The direction buttons, the hints and the banner's wiring below all use this one component by
  // reference or pointer.
  auto& pc = piece.add<Player_Controller>();
  pc.speed = layout::kPieceSpeed;
  pc.movementAudio = sounds::kMovement;
  pc.bumpedAudio = sounds::kBump;
  pc.winAudio = sounds::kWin;
  pc.GotKeyAudio = sounds::kKey;
  pc.BlackholeAudio = sounds::kBlackhole;
  pc.ExplosionAudio = sounds::kExplosion;
  pc.PlayerWithKey = platform::Picture{"piece_key"};
  pc.explosion = makeEffectTemplate("Explosion", "effect/explosion", layout::kEffectLifetime);
  pc.JewelryFlash =
      makeEffectTemplate("JewelryFlash", "effect/flash", layout::kWinFlashLifetime, layout::kWinFlashSize);
  pc.openChest = platform::Picture{"chest_open"};
  pc.solvedEquationColour = layout::kSolvedEquationColour;

  Object& level = makeLabel(places, nullptr, names::kLevel, layout::kLevelLabel, "Level", layout::kLevelFont);
  level.require<platform::Text>().align = platform::Align::Left;
  Object& message = makeLabel(places, nullptr, names::kMessage, layout::kMessageLabel, "", layout::kMessageFont);
  message.require<platform::Text>().minusSigns = true;
  // Three components share this one label: the piece, the controller and the step caption, which
  // takes it as its equation.
  pc.messageText = &message;
  // Made after the board and the piece, before the help: drawn over the first, under the second.
  Object& banner = scene.create(names::kFailureBanner);
  // No size is given here; it comes with the banner's place, which can differ between upright and
  // sideways.
  banner.add<platform::Image>(platform::Picture{"panel"}, Vec3{});
  auto& bannerText = banner.add<platform::Text>();
  bannerText.fontSize = layout::kFailureBannerFont;
  bannerText.colour = layout::kFailureBannerColour;
  bannerText.speech = platform::Speech::Urgent;
  places.place(banner, layout::kFailureBanner);
  // The piece creates the link to the banner, and the controller and the hints are given the same
  // pointer below, so there is one banner for all three.
  pc.failureBanner = &banner.add<FailureBanner>();
  pc.failureBanner->afterRetrySeconds = layout::kFailureBannerAfterRetry;
  pc.failureBanner->newsColour = layout::kNewsColour;
  pc.newsSeconds = layout::kKeyNewsSeconds;

  Object& controllerObject = scene.create(names::kController);
  controllerObject.setTag("GameController");
  auto& controller = controllerObject.add<Game_Controller2>(std::move(levels));

  // The arrays here, layout::kDirection and `direction` share one order: up, down, left, right.
  // Index 2, for example, is LeftButton with the picture "arrow/left" and goLeft(), and it ends up
  // as leftButton in both the controller and the hints. Reordering one of them alone would make a
  // button move the piece the wrong way.
  const std::array<const char*, 4> directionNames{names::kUp, names::kDown, names::kLeft, names::kRight};
  const std::array<const char*, 4> arrows{"arrow/up", "arrow/down", "arrow/left", "arrow/right"};
  const std::array<const char*, 4> spokenNames{"Up", "Down", "Left", "Right"};
  const std::array<void (Player_Controller::*)(), 4> moves{&Player_Controller::goUp, &Player_Controller::goDown,
                                                           &Player_Controller::goLeft, &Player_Controller::goRight};
  std::array<Object*, 4> direction{};
  for (std::size_t i = 0; i < 4; ++i) {
    // Copied into the callback, which is called long after the loop's variables are gone.
    auto move = moves[i];
    Object& b = makeButton(places, nullptr, directionNames[i], layout::kDirection[i], "button/direction", "",
                           [&pc, move] { (pc.*move)(); });
    // The label goes below the button's middle and the arrow above it, at -30 and +25, so that the
    // step's text and the picture don't cover each other.
    b.findChild("Label")->localPosition = {0, -30, 0};
    // Its step ("-2x") in the sign the equation and the caption draw.
    b.findChild("Label")->require<platform::Text>().minusSigns = true;
    // The label starts blank and later shows a step, so the direction to be spoken is given
    // separately.
    b.require<platform::Button>().spokenName = spokenNames[i];
    Object& arrow = b.createChild("ArrowImage");
    arrow.localPosition = {0, 25, 0};
    arrow.add<platform::Image>(platform::Picture{arrows[i]}, Vec3{60, 60, 0});
    // The ring a trap's new buttons glow with, hidden but then.
    Object& ring = b.createChild("Glow");
    ring.add<platform::Image>(platform::Picture{"button/glow"}, Vec3{}).enabled = false;
    places.place(ring, layout::glowRound(layout::kDirection[i]));
    direction[i] = &b;
  }

  // `place` is an index into layout::kControl, from 0 for Back to 4 for Home. The button is
  // returned because the hints need the Retry button later.
  const auto control = [&](const char* name, int place, const char* words, std::function<void()> click) -> Object& {
    return makeButton(places, nullptr, name, layout::kControl[std::size_t(place)], "button/control", words,
                      std::move(click));
  };
  control(names::kPrevious, 0, "Back", [&controller] { controller.downLevel(); });
  Object& retry = control(names::kRetry, 1, "Retry", [&controller] { controller.retryButtonDidClick(); });
  // Added before the Hint button, whose callback refers to it. Its own partners are filled in near
  // the end of the function, once the pointer and all the buttons exist.
  auto& hints = controllerObject.add<HintController>();
  control(names::kHint, 2, "Hint", [&hints] { hints.hintButtonDidClick(); });
  control(names::kHelp, 3, "Help", [&controller] { controller.helpLayerPopUpButtonDidClick(); });
  control(names::kHome, 4, "Home", [&controller] { controller.changeToHomeScene(); });

  // Over the board and the buttons, under the help.
  Object& hintArrow = scene.create(names::kHintArrow);
  // Put on the moving layer as well as created late, since the board's moving things are drawn
  // there.
  hintArrow.add<platform::Image>(platform::Picture{"arrow/hint"}, Vec3{200, layout::kHintArrowWidth, 0}).layer =
      layout::kMovingLayer;
  auto& pointer = hintArrow.add<HintPointer>();
  pointer.arrowWidth = layout::kHintArrowWidth;

  // The step's line under the equation: two labels, one under the changed term of each side.
  Object& caption = places.place(scene.create(names::kStepCaption), layout::kStepCaption);
  auto& steps = caption.add<StepCaption>();
  steps.equation = &message;
  steps.colour = layout::kStepCaptionColour;
  steps.wordsWidth = layout::kStepCaptionSize.x;
  // Walks over the addresses of the two fields, so one body makes both labels: the first pass
  // makes "Left" and stores it in steps.left, the second makes "Right" and stores it in
  // steps.right.
  for (Object** side : {&steps.left, &steps.right}) {
    Object& label = makeLabel(scene, &caption, side == &steps.left ? "Left" : "Right", {0, 0, 0}, "",
                              layout::kStepCaptionFont);
    auto& words = label.require<platform::Text>();
    words.size = layout::kStepCaptionSize;
    words.speech = platform::Speech::None;  // the caption says both sides at once
    words.minusSigns = true;                // as the equation draws its own
    *side = &label;
  }
  pc.stepCaption = &steps;
  // Showing the banner clears the caption, so the last step's words don't stay up beside the news
  // of a failure.
  pc.failureBanner->onShow = [&steps] { steps.clear(); };

  // One row for each thing on the board, with its picture.
  Object& help = makeHelpLayer(places, names::kHelpLayer, "How to play",
                               {
                                   {"help/balance", "The same step on both sides keeps it true."},
                                   {"chest_open", "The chest opens when x stands alone."},
                                   {"arrow/up", "Up and down change the x terms."},
                                   {"arrow/right", "Left and right change the numbers."},
                                   {"chest", "Reach the chest when x = a number."},
                                   {"help/hidden_chest", "Chest hidden? It is where x = a number."},
                                   {"tile/squareWood", "Walls stop you: try again."},
                                   {"tile/blockh", "Bricks knock you back."},
                                   {"tile/bomb", "A bomb sends you back to the start."},
                                   {"tile/campfire", "So does a fire."},
                                   {"tile/blackhole", "A black hole swallows the piece."},
                                   {"tile/zombieHorizonal", "Zombies walk where the arrows point."},
                                   {"tile/key", "Pick up the key to open the door."},
                                   {"tile/switchA", "A switch shuts its block: keep away!"},
                                   {"tile/trap", "Stop on a trap to swap the buttons."},
                                   {"", "Keys: R retry, T hint, H help, B back, Esc home."},
                               },
                               [&controller] { controller.helpLayerDismissButtonDidClick(); });

  // The controller looks after objects made all through this function, so its pointers are set
  // only now. Despite its name, `enemy` is the chest.
  controller.player = &piece;
  controller.enemy = &chest;
  controller.messageText = &message;
  controller.levelText = &level;
  controller.helpLayer = &help;
  controller.upButton = direction[0];
  controller.downButton = direction[1];
  controller.leftButton = direction[2];
  controller.rightButton = direction[3];
  controller.hintPointer = &pointer;
  controller.banner = pc.failureBanner;
  auto& glow = controllerObject.add<ButtonGlow>();
  glow.seconds = layout::kGlowSeconds;
  glow.growth = layout::kGlowGrowth;
  controller.buttonGlow = &glow;
  controller.trapWordsSeconds = layout::kTrapNewsSeconds;
  // The hints work on the same piece, banner and buttons as the controller, and on the solver's
  // geometry, so a button replaced above must be replaced here too.
  hints.controller = &controller;
  hints.piece = &pc;
  hints.pointer = &pointer;
  hints.banner = pc.failureBanner;
  hints.retryButton = &retry;
  hints.upButton = direction[0];
  hints.downButton = direction[1];
  hints.leftButton = direction[2];
  hints.rightButton = direction[3];
  hints.geometry = boardGeometry();
  controller.retrySound = sounds::kRetry;
  // The pictures the piece and the chest were created with, the counterparts of PlayerWithKey and
  // openChest on the piece. Changing the starting picture means changing it here as well.
  controller.playerWithOutKey = platform::Picture{"piece"};
  controller.closedChest = platform::Picture{"chest"};
  // Turned sideways or back, the direction buttons the level shows move with their places.
  places.follow([&controller](layout::Shape shape) {
    // Filled in kDirection's order for the new shape. The controller moves the buttons itself,
    // because a trap can have swapped them.
    std::array<Vec3, 4> buttonPlaces;
    for (std::size_t i = 0; i < 4; ++i) buttonPlaces[i] = layout::kDirection[i].on(shape).at;
    controller.setButtonPlaces(buttonPlaces);
  });
  // Each kind of tile gets its template in the slot of its code, which is how a level's codes lead
  // to tiles.
  for (const game::TileKind& kind : game::tileKinds()) controller.slotForCode(kind.code) = makeTileTemplate(kind);

  // No pointer to this object or the next is handed out here, so their names and tags are what
  // others can find them by.
  Object& equation = scene.create("EquationManager");
  equation.setTag("EquationManager");
  equation.add<Equation_Manager>();

  Object& path = scene.create("ShortestPath");
  path.setTag("ShortestPathController");
  path.add<ShortestPathHolder>();

  scene.create("PostData").add<PostDataScript>();
  // One report serves the controller, the piece and the hints. playReportOf() finds it by this
  // name, and its geometry is the one the hints use.
  auto& report = scene.create(names::kPlayReport).add<PlayReport>();
  report.geometry = boardGeometry();
  controller.report = &report;
  pc.report = &report;
  hints.report = &report;
}

}  // namespace content
