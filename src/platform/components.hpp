#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/assets.hpp"
#include "platform/canvas.hpp"
#include "platform/object.hpp"
#include "platform/vec.hpp"

namespace platform {

// A box centred on its object, sized in local units (the object's world scale applies).
// Two enabled boxes on active objects overlap when their interiors meet; a pair with at
// least one trigger reports enter, stay and exit.
class Collider final : public Component {
 public:
  Collider() = default;
  Collider(Vec3 size_, bool trigger) : size(size_), isTrigger(trigger) {}

  Vec3 size{100, 100, 0};
  Vec3 offset{};
  bool isTrigger = false;

  // The frame in which the collider was made. It meets others from the next frame on,
  // once its board has been laid out, as if physics had run before it was made.
  std::uint64_t madeInFrame = 0;

  // The world box: centre and half extents.
  Vec3 worldCentre() const;
  Vec3 worldHalfExtents() const;
  bool overlaps(const Collider& other) const;
};

// A 2D physics body. A kinematic body is never moved by physics, whatever velocity it was
// left with; a dynamic one falls under gravity and moves by its velocity.
class Body2D final : public Component {
 public:
  bool isKinematic = true;
  Vec3 velocity{};
  float gravityScale = 1;
};

// Named animation triggers, fired by the hash of the name ("Die", "Close"). The picture
// side of an animation listens through onTrigger.
class Animator final : public Component {
 public:
  static int stringToHash(std::string_view name);

  void setTrigger(int hash);
  const std::vector<int>& fired() const { return fired_; }
  bool wasFired(std::string_view name) const;
  // Back to the first state, as if nothing had fired: what a trigger started (a "Die"
  // spinning away) ends here. Counted, so that the drawing sees it even when a trigger
  // fires again in the same frame.
  void rebind();
  std::uint64_t rebinds() const { return rebinds_; }

  std::function<void(Animator&, int hash)> onTrigger;

 private:
  std::vector<int> fired_;
  std::uint64_t rebinds_ = 0;
};

enum class Align { Centre, Left, Right };

// How a screen reader is told what the screen says: along with what it reads when it can
// (polite), at once over what it reads (urgent: a level lost or won), or not at all (words it
// has been told another way, as a button's label is in the button's name).
enum class Speech { None, Polite, Urgent };

class Text final : public Component {
 public:
  Text() = default;
  explicit Text(std::string t) : text(std::move(t)) {}
  std::string text;
  float fontSize = 40;
  std::uint32_t colour = 0x202020ff;
  Vec3 size{400, 60, 0};
  Align align = Align::Centre;
  // A text on a button is said as part of the button's name, whatever this says.
  Speech speech = Speech::Polite;
  // Each hyphen is drawn as the minus sign (U+2212, as wide as the plus), as sums are
  // printed; the text keeps the hyphen that the game writes and a reader is told.
  bool minusSigns = false;

  // `words` as this text draws them.
  std::string drawn(std::string_view words) const;
};

// How wide words are drawn, in scene units: what places one text by the words of another
// (a step under the term of the equation it changes).
class TextMeasure {
 public:
  virtual ~TextMeasure() = default;
  // The width `words` take in the line of `text`: in its face, at its size, or smaller with
  // the whole line when its text is too long for its box. For a text not on a button, at
  // its font size (not its object's scale).
  virtual float width(const Text& text, std::string_view words) = 0;
};

// The stand-in where nothing is drawn: each character a share of the font's size, about
// the game's font's digits.
class EstimatedTextMeasure final : public TextMeasure {
 public:
  float width(const Text& text, std::string_view words) override;
};

// Words for a screen reader that the screen shows some other way (a hint's arrow, a step
// drawn under each side), said while the object is active.
class Spoken final : public Component {
 public:
  std::string text;
  Speech speech = Speech::Polite;
  // Counts the sayings, so that the same words said again are told again.
  int said = 0;
  void say(std::string words, Speech how = Speech::Polite) {
    text = std::move(words);
    speech = how;
    ++said;
  }
};

// A picture on screen; `enabled` is whether it is shown.
class Image final : public Component {
 public:
  Image() = default;
  Image(Picture p, Vec3 s) : picture(std::move(p)), size(s) {}
  Picture picture;
  Vec3 size{100, 100, 0};
  std::uint32_t tint = 0xffffffff;
  // The share of the drawn pixels the picture is rasterised at, the renderer scaling it up:
  // a soft picture over the whole canvas looks the same at a half and costs a quarter.
  float density = 1;
  // Among the children of one parent, those of a higher layer are drawn after (over) the
  // rest, each layer in the order the children were made: what walks across a board is
  // seen over the still cells that come later in it.
  int layer = 0;
  // A panel that covers what lies below it: a click on it stops there.
  bool blocksClicks = false;
  // Where the picture's centre may be drawn, for an object that can go where it should not be
  // seen (a piece pushed past its board's edge): the picture stops at the box's edge while the
  // object goes on. None, and the picture is drawn where its object stands.
  std::optional<Bounds> keptWithin;
  bool contains(Vec3 worldPoint) const;
  // The scene point the picture is drawn centred on.
  Vec3 drawnCentre() const;
};

// Takes clicks and taps within its box, while its object is active and it is enabled. The
// handler is bound by the scene content.
class Button final : public Component {
 public:
  Vec3 size{160, 100, 0};
  std::function<void()> onClick;
  // What the button does, for a screen reader ("Up"); its label's text follows it in the
  // name it is given ("Up, +2x"). Empty: the label alone.
  std::string spokenName;
  bool contains(Vec3 worldPoint) const;
};

// A single line of UTF-8 text that the player types. characterLimit counts characters
// (code points), 0 meaning no limit; a field that has one cannot be made to hold more,
// however much is pasted into it.
class InputField final : public Component {
 public:
  std::string text;
  std::string placeholder;
  int characterLimit = 0;
  Vec3 size{600, 90, 0};
  bool focused = false;
  // Typing went past the character limit and what came after it was left out: the field
  // shows that the text was cut, until a character is rubbed out.
  bool cut = false;

  // Appends typed text: bytes that are not well-formed UTF-8 and control characters
  // (line breaks, tabs, the bidirectional overrides: see platform/utf8.hpp) are left out,
  // and nothing goes past the character limit.
  void typeText(std::string_view utf8);
  // Removes the last character.
  void backspace();
  std::size_t characterCount() const;
};

// Lays out its active children in rows of `columns` from its own origin, the top-left
// corner: left to right, then downwards. It runs at the end of a frame in which its active
// children changed (one came, went, showed or hid); between those, a child may move on
// its own, as a zombie walks off its cell.
class GridContainer final : public Component {
 public:
  int columns = 8;
  Vec3 cellSize{100, 100, 0};
  Vec3 spacing{};

  // Lays the children out if they changed since the last time.
  void layOutIfChanged();
  void layOut();
  // Where child number k (counting active children) stands, in local units.
  Vec3 cellPosition(int k) const;

 private:
  std::vector<std::uint64_t> laidOut_;
};

}  // namespace platform
