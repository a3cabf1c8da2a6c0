// The help on the home and game screens: each thing on the board shown beside its line,
// within the edges the rest of the screen keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "content/game_scene.hpp"
#include "content/home_scene.hpp"
#include "content/layout.hpp"
#include "content/scenes.hpp"
#include "content/tiles.hpp"
#include "platform/headless/headless.hpp"
#include "platform/sdl/asset_dir.hpp"

namespace {

using platform::Object;

// Both pointers belong to the scene and are good only while its runner lives. A row without a
// picture is allowed, one without words is not.
struct Row {
  const Object* picture = nullptr;
  const Object* words = nullptr;
};

// Returns the rows in the order of the layer's children. A missing layer gives an empty list,
// which the caller's check on the number of rows turns into a failure.
std::vector<Row> helpRows(platform::Scene& scene, const char* layerName) {
  std::vector<Row> rows;
  Object* layer = nullptr;  // hidden until asked for, so looked for among every object
  for (Object* o : scene.objects())
    if (o->name() == layerName) layer = o;
  if (!layer) return rows;
  for (Object* row : layer->children())
    if (row->name() == "HelpRow") rows.push_back({row->findChild("Picture"), row->findChild("Words")});
  return rows;
}

struct Edges {
  float left, right;
};
// An object's position is its centre: at x 100 and 40 wide, it reaches from 80 to 120.
Edges edgesOf(const Object& o, float width) { return {o.position().x - width / 2, o.position().x + width / 2}; }

TEST(HelpLayer, EachRowShowsItsPictureBesideItsLineWithinTheBoardsEdges) {
  struct Case {
    const char* scene;
    const char* layer;
    // Tile tags that must each have a row with a picture of that tag ("trap" is the trap).
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"Home_Scene", content::home_names::kHelpLayer, {"Wall", "Bomb", "Campfire", "Blackhole", "Zombie"}},
      {"Game_Scene",
       content::names::kHelpLayer,
       {"Wall", "Blocked", "Bomb", "Campfire", "Blackhole", "Zombie", "Key", "Variable_Block_A_Trigger", "trap"}},
  };
  // The board is centred on x = 0, so its right edge is the left one with the sign turned.
  const float boardLeft = content::layout::kGridTopLeft.x, boardRight = -boardLeft;
  for (const Case& c : cases) {
    platform::headless::Runner runner;
    content::registerScenes(runner.engine(), {});
    runner.engine().loadSceneNow(c.scene);
    std::vector<Row> rows = helpRows(runner.scene(), c.layer);
    // More rows than tags are fine, since some rows may hold words alone.
    ASSERT_GE(rows.size(), c.shown.size()) << c.scene;

    std::set<std::string> tagsShown;
    float wordsLeft = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      std::string where = std::string(c.scene) + " row " + std::to_string(i);
      ASSERT_NE(rows[i].words, nullptr) << where;
      const auto& text = rows[i].words->require<platform::Text>();
      Edges words = edgesOf(*rows[i].words, text.size.x);
      EXPECT_EQ(text.align, platform::Align::Left) << where;
      EXPECT_GE(words.left, boardLeft) << where << ": the words keep the board's left edge";
      EXPECT_LE(words.right, boardRight) << where << ": and its right edge";
      // The first row sets the column that every later row is held to.
      if (i == 0) wordsLeft = words.left;
      EXPECT_FLOAT_EQ(words.left, wordsLeft) << where << ": the words stand in one column";
      // A row of words alone has passed its checks by now and adds no tag.
      if (!rows[i].picture) continue;

      const auto& image = rows[i].picture->require<platform::Image>();
      Edges picture = edgesOf(*rows[i].picture, image.size.x);
      EXPECT_FLOAT_EQ(picture.left, boardLeft) << where << ": the picture stands at the board's left edge";
      EXPECT_LT(picture.right, words.left) << where << ": beside the words, not over them";
      // Half a unit of play is left in the height, enough for rounding but not for a picture that
      // slips towards the next row.
      EXPECT_NEAR(rows[i].picture->position().y, rows[i].words->position().y, 0.5f) << where;
      // The picture's id is also its file name, so a misspelt id fails here instead of leaving a
      // gap on the screen.
      EXPECT_TRUE(std::filesystem::exists(platform::sdl::expectedAssetDirectory() / (image.picture.id + ".svg")))
          << where << ": " << image.picture.id;
      // The loop runs on after a match, so a picture shared by several kinds counts for each of
      // their tags. Trap kinds are entered as "trap" whatever their own tag, to match the name
      // used in the cases.
      for (const game::TileKind& kind : game::tileKinds())
        if (kind.picture == image.picture.id)
          tagsShown.insert(kind.behaviour == game::TileBehaviour::Trap ? "trap" : std::string(kind.tag));
    }
    // Checked after all the rows, as the order of the rows does not matter, and each missing tag
    // is reported by name.
    for (const std::string& tag : c.shown) EXPECT_TRUE(tagsShown.count(tag)) << c.scene << ": no picture of " << tag;
  }
}

}  // namespace
