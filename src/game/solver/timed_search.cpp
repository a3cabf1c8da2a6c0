#include "game/solver/timed_search.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <queue>
#include <tuple>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "game/rules/attempt.hpp"
#include "game/rules/equation.hpp"
#include "game/solver/still_search.hpp"
#include "platform/contacts.hpp"

namespace solver {

using game::Level;
using game::TileRule;

namespace {

using platform::Vec3;

constexpr float kPressUnits = game::kUnitsPerStep;
constexpr double kWinDelay = game::kWinSeconds;
// A glide that has not come to rest after this many frames is taken as lost (none is
// anywhere near: a step of 16 cells takes under 200 frames).
constexpr long kLongestGlide = 100000;


constexpr int kChest = 0;
constexpr int kPiece = 1;

// One box that can touch another: the chest, the piece, or a tile.
struct Body {
  int cell = -1;  // a tile's cell
  TileRule rule = TileRule::Floor;
  bool trigger = false;
  float half = 0;
  Vec3 home;        // where it stands once the board is laid out
  int walker = -1;  // its number among the zombies
};

// Where a zombie walks: its box, and its cell's place in the board container. Where it is
// along its row or column and which way it goes are the attempt's (game::Walker).
struct Track {
  int body;
  bool vertical;  // walks its column (Zombie_Vertical) rather than its row
  Vec3 local;
};

// Everything about an attempt that changes from frame to frame: the rules' attempt, and
// the geometry that is this search's own.
struct Moment {
  game::Attempt attempt;
  Vec3 piece, target;
  bool canMove = true;
  bool pieceTrigger = true;
  bool pieceEnabled = true;
  std::vector<std::uint32_t> contacts;  // touching pairs as lower body << 16 | higher, ascending
};

struct Tally {
  bool won = false;
  bool lost = false;
};

class TimedBoard {
 public:
  TimedBoard(const Level& p, const Geometry& g) : p_(p), g_(g), blocks_(game::switchableBlocks(p)) {
    if (!(g.cell > 0) || !(g.frameSeconds > 0) || !(g.pieceSpeed > 0))
      throw std::invalid_argument("solver: the board geometry needs a cell size, a frame and a piece speed");
    for (int s : p.steps)
      if (std::abs(s) > 16)
        throw std::invalid_argument("solver: a step of " + std::to_string(std::abs(s)) + " cells, expected at most 16");
    glide_ = g.pieceSpeed * float(g.frameSeconds);
    winFrames_ = long(std::ceil(kWinDelay / g.frameSeconds - 1e-6));
    int longest = 1;
    for (int s : p.steps) longest = std::max(longest, std::abs(s));
    reach_ = 4 * longest;

    bodies_.push_back({-1, TileRule::Floor, false, std::fabs(g.chestCollider) / 2, cellWorld(p.end), -1});
    bodies_.push_back({-1, TileRule::Floor, true, std::fabs(g.pieceCollider) / 2, cellWorld(p.start), -1});
    bodyAt_.fill(-1);
    for (int cell = 0; cell < 64; ++cell) {
      const game::TileKind& kind = game::tileKind(p.map[std::size_t(cell)]);
      if (!kind.collider) continue;
      const TileRule rule = kind.rule;
      Body b{cell, rule, kind.trigger, std::fabs(g.tileCollider) / 2, cellWorld(cell), -1};
      bodyAt_[std::size_t(cell)] = int(bodies_.size());
      if (rule == TileRule::Zombie) {
        if (tracks_.size() == 16) throw std::invalid_argument("solver: more than 16 zombies on one board");
        b.walker = int(tracks_.size());
        tracks_.push_back({int(bodies_.size()), kind.behaviour == game::TileBehaviour::ZombieVertical, cellLocal(cell)});
      }
      bodies_.push_back(b);
    }
    // Boxes that never move but touch all the same: the chest on a tile of its own cell.
    const Body& chest = bodies_[kChest];
    for (int cell = 0; cell < 64; ++cell) {
      const int b = bodyAt_[std::size_t(cell)];
      if (b < 0) continue;
      const Body& tile = bodies_[std::size_t(b)];
      if (tile.walker < 0 && overlaps(chest.home, chest.half, tile.home, tile.half)) still_.push_back(pairKey(kChest, b));
    }
  }

  Moment laidOut() const {
    Moment m;
    m.attempt = game::attemptAtStart(p_, g_.cell);
    m.piece = m.target = bodies_[kPiece].home;
    return m;
  }

  // The moment an attempt at rest stands for, as the scene holds it part way through: what
  // touches what now is what the engine last found.
  Moment fromAttempt(const game::Attempt& a) const {
    Moment m;
    m.piece = m.target =
        g_.boardTopLeft + Vec3{float(a.column) * g_.cell + g_.cell / 2, -(float(a.row) * g_.cell + g_.cell / 2), 0};
    m.attempt = a;
    m.attempt.walkers.clear();
    for (const Track& w : tracks_) {
      const int cell = bodies_[std::size_t(w.body)].cell;
      const std::optional<std::size_t> zombie = game::zombieOf(a, cell);
      if (!zombie) throw std::invalid_argument("solver: the attempt has no zombie of cell " + std::to_string(cell));
      m.attempt.walkers.push_back(a.walkers[*zombie]);
    }
    touchingPairs(m, scratch_.now);
    m.contacts = scratch_.now;
    return m;
  }

  bool atRest(const Moment& m) const { return m.canMove && m.piece == m.target; }

  // Where the search lets the piece go: as far off the board as four of its longest steps.
  bool inReach(const Moment& m) const {
    const float far = float(reach_) * kPressUnits;
    auto within = [&](float at, float lo, float hi) { return at >= lo - far && at <= hi + far; };
    const Vec3 topLeft = cellWorld(0), bottomRight = cellWorld(63);
    return within(m.target.x, topLeft.x, bottomRight.x) && within(m.target.y, bottomRight.y, topLeft.y);
  }

  // One frame of the game: the press, if any, then the glide and the zombies' walk, then
  // the touches that begin, go on and end, delivered in the order the engine delivers them.
  Tally frame(Moment& m, std::optional<game::Press> press) const {
    Tally t;
    if (press && m.canMove) {
      // Up the board is +y in the scene.
      const game::PressWay& way = game::wayOf(*press);
      m.target += Vec3{float(way.column), -float(way.row), 0} * (kPressUnits * float(p_.stepOf(*press)));
      game::press(p_, m.attempt, *press);
    }
    if (m.canMove) m.piece = platform::moveTowards(m.piece, m.target, glide_);
    game::tick(p_, m.attempt);

    std::vector<std::uint32_t>& now = scratch_.now;
    touchingPairs(m, now);

    const platform::ContactChanges<std::uint32_t> changes = platform::contactChanges(m.contacts, now);
    m.contacts.assign(now.begin(), now.end());
    platform::tellContactChanges(
        changes, [](std::uint32_t k) { return std::pair{int(k >> 16), int(k & 0xffff)}; },
        [&](platform::ContactKind kind, int self, int other) {
          switch (kind) {
            case platform::ContactKind::Enter: enter(m, self, other, t); break;
            case platform::ContactKind::Stay: stay(m, self, other); break;
            case platform::ContactKind::Exit:
              // Any overlap of a trap that ends re-arms every trap.
              if (bodies_[std::size_t(self)].rule == TileRule::Trap) game::leaveTrap(m.attempt);
              break;
          }
        });
    return t;
  }

  // A press from rest, followed until the piece rests again or the attempt ends; a win
  // also waits out the two seconds before the next level.
  game::Outcome slide(Moment& m, game::Press press, long& frames) const {
    Tally t = frame(m, press);
    ++frames;
    for (long n = 1; !t.won && !t.lost && !atRest(m); ++n) {
      if (n > kLongestGlide) return game::Outcome::Lost;
      t = frame(m, std::nullopt);
      ++frames;
    }
    if (t.lost) return game::Outcome::Lost;
    if (t.won) return aftermath(m, frames);
    return inReach(m) ? game::Outcome::Playing : game::Outcome::Lost;
  }

  // A level whose piece starts on its chest is won in its first frame, before any press.
  game::Outcome wonAtOnce(Moment& m, long& frames) const {
    if (p_.start != p_.end) return game::Outcome::Playing;
    ++frames;
    const Tally t = frame(m, std::nullopt);
    if (t.lost || !t.won) return game::Outcome::Lost;
    return aftermath(m, frames);
  }

  game::Outcome aftermath(Moment& m, long& frames) const {
    if (tracks_.empty()) return game::Outcome::Won;
    for (long n = 0; n < winFrames_; ++n) {
      ++frames;
      if (frame(m, std::nullopt).lost) return game::Outcome::Lost;
    }
    return game::Outcome::Won;
  }

  // What tells one moment of rest from another. What touches what follows from it.
  std::string key(const Moment& m) const {
    std::string k;
    k.reserve(24 + 5 * tracks_.size());
    auto put = [&](const void* data, std::size_t n) { k.append(static_cast<const char*>(data), n); };
    put(&m.piece.x, sizeof(float));
    put(&m.piece.y, sizeof(float));
    const game::Attempt& a = m.attempt;
    put(&a.keysTaken, sizeof a.keysTaken);
    const std::uint8_t flags = std::uint8_t(a.closedA | a.closedB << 1 | !a.trapArmed << 2);
    put(&flags, 1);
    put(&a.shown, 1);
    for (const game::Walker& w : a.walkers) {
      put(&w.along, sizeof(float));
      const std::uint8_t forward = w.forward;
      put(&forward, 1);
    }
    return k;
  }

  // The part of the key that zombies do not change: where the piece stands and what it has
  // done to the board.
  std::string placeKey(const Moment& m) const {
    std::string k = key(m);
    k.resize(2 * sizeof(float) + sizeof m.attempt.keysTaken + 2);
    return k;
  }

 private:
  static std::uint32_t pairKey(int a, int b) {
    if (a > b) std::swap(a, b);
    return std::uint32_t(a) << 16 | std::uint32_t(b);
  }

  static bool overlaps(Vec3 a, float ha, Vec3 b, float hb) {
    return std::fabs(a.x - b.x) < ha + hb && std::fabs(a.y - b.y) < ha + hb;
  }

  // As the board container places its children: in rows of 8 from its top-left corner.
  Vec3 cellLocal(int cell) const {
    const int column = cell % 8, row = cell / 8;
    return {column * g_.cell + g_.cell / 2, -(row * g_.cell + g_.cell / 2), 0};
  }
  Vec3 cellWorld(int cell) const { return g_.boardTopLeft + scaled(Vec3{1, 1, 1}, cellLocal(cell)); }

  Vec3 positionOf(const Moment& m, int body) const {
    if (body == kPiece) return m.piece;
    const Body& b = bodies_[std::size_t(body)];
    if (b.walker < 0) return b.home;
    const Track& w = tracks_[std::size_t(b.walker)];
    Vec3 local = w.local;
    (w.vertical ? local.y : local.x) = m.attempt.walkers[std::size_t(b.walker)].along;
    return g_.boardTopLeft + scaled(Vec3{1, 1, 1}, local);
  }

  bool live(const Moment& m, int body) const {
    if (body == kPiece) return m.pieceEnabled;
    const Body& b = bodies_[std::size_t(body)];
    return b.rule != TileRule::Key || !(m.attempt.keysTaken >> b.cell & 1);
  }

  bool trigger(const Moment& m, int body) const {
    return body == kPiece ? m.pieceTrigger : bodies_[std::size_t(body)].trigger;
  }

  // Every pair that touches in this frame, ascending. Tiles stand a cell apart with boxes
  // smaller than a cell, so only pairs with the piece or a zombie in them can touch,
  // besides the fixed ones; each such pair is tried once.
  void touchingPairs(const Moment& m, std::vector<std::uint32_t>& now) const {
    now.clear();
    std::vector<Vec3>& at = scratch_.at;  // where the movers stand: the piece, then the zombies
    at.resize(tracks_.size() + 1);
    at[0] = m.piece;
    for (std::size_t w = 0; w < tracks_.size(); ++w) at[w + 1] = positionOf(m, tracks_[w].body);
    auto where = [&](int body) {
      if (body == kPiece) return at[0];
      const int w = bodies_[std::size_t(body)].walker;
      return w >= 0 ? at[std::size_t(w) + 1] : bodies_[std::size_t(body)].home;
    };
    auto test = [&](int a, int b) {
      if (!live(m, a) || !live(m, b)) return;
      if (!trigger(m, a) && !trigger(m, b)) return;
      if (!overlaps(where(a), bodies_[std::size_t(a)].half, where(b), bodies_[std::size_t(b)].half)) return;
      now.push_back(pairKey(a, b));
    };
    auto nearTiles = [&](int mover) {
      const Vec3 p = where(mover);
      // Every cell whose tile could reach the mover's box, and a unit to spare.
      const float reach = bodies_[std::size_t(mover)].half + std::fabs(g_.tileCollider) / 2 + 1;
      const Vec3 corner = g_.boardTopLeft;
      const int c0 = std::max(0, int(std::floor((p.x - reach - corner.x) / g_.cell)));
      const int c1 = std::min(7, int(std::floor((p.x + reach - corner.x) / g_.cell)));
      const int r0 = std::max(0, int(std::floor((corner.y - p.y - reach) / g_.cell)));
      const int r1 = std::min(7, int(std::floor((corner.y - p.y + reach) / g_.cell)));
      for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
          const int b = bodyAt_[std::size_t(r * 8 + c)];
          if (b >= 0 && bodies_[std::size_t(b)].walker < 0) test(mover, b);
        }
      test(mover, kChest);
    };
    for (std::uint32_t k : still_) test(int(k >> 16), int(k & 0xffff));
    nearTiles(kPiece);
    for (std::size_t w = 0; w < tracks_.size(); ++w) {
      test(kPiece, tracks_[w].body);
      nearTiles(tracks_[w].body);
      for (std::size_t v = w + 1; v < tracks_.size(); ++v) test(tracks_[w].body, tracks_[v].body);
    }
    std::sort(now.begin(), now.end());
  }

  void halt(Moment& m) const {
    m.pieceTrigger = false;
    m.canMove = false;
  }

  // What the piece does when it begins to touch `other`, and a zombie's turn: the rules'
  // own touches, on the touch this search found.
  void enter(Moment& m, int self, int other, Tally& t) const {
    if (self != kPiece) {
      const Body& b = bodies_[std::size_t(self)];
      if (b.walker >= 0) game::turn(m.attempt, std::size_t(b.walker));
      return;
    }
    const bool chest = other == kChest;
    const game::Step step =
        chest ? game::touchChest(p_, m.attempt) : game::touch(p_, blocks_, m.attempt, bodies_[std::size_t(other)].cell);
    if (step.what == game::Happened::Won) {
      halt(m);
      t.won = true;
    } else if (step.what == game::Happened::Lost) {
      halt(m);
      // Thrown back, it touches nothing further.
      if (!chest && game::tileKind(p_.map[std::size_t(step.cell)]).touch.stopping == game::Stopping::KnockBack)
        m.pieceEnabled = false;
      t.lost = true;
    }
  }

  // A trap swaps the shown pair when something stands exactly on it, once a visit.
  void stay(Moment& m, int self, int other) const {
    if (bodies_[std::size_t(self)].rule != TileRule::Trap) return;
    if (!platform::samePlace(positionOf(m, other), positionOf(m, self))) return;
    game::standOnTrap(m.attempt);
  }

  const Level& p_;
  Geometry g_;
  game::SwitchableBlocks blocks_;
  float glide_ = 0;
  long winFrames_ = 0;
  int reach_ = 0;
  std::vector<Body> bodies_;
  std::vector<Track> tracks_;
  std::array<int, 64> bodyAt_{};
  std::vector<std::uint32_t> still_;
  // Working lists of a frame, kept to spare the allocations.
  struct Scratch {
    std::vector<std::uint32_t> now;
    std::vector<Vec3> at;
  };
  mutable Scratch scratch_;
};

game::Press pressOf(char letter) {
  if (const std::optional<game::Press> press = game::pressOfLetter(letter)) return *press;
  throw std::invalid_argument(std::string("solver: press '") + letter + "', expected U, D, L or R");
}

}  // namespace

TimedPlay playTimed(const Level& puzzle, const Geometry& geometry, std::string_view presses) {
  const TimedBoard board(puzzle, geometry);
  Moment m = board.laidOut();
  TimedPlay play;
  if (presses.empty()) {
    play.won = board.wonAtOnce(m, play.frames) == game::Outcome::Won;
    return play;
  }
  for (char letter : presses) {
    const game::Press press = pressOf(letter);
    if (!(m.attempt.shown & game::wayOf(press).button)) return play;
    ++play.pressesMade;
    switch (board.slide(m, press, play.frames)) {
      case game::Outcome::Lost: return play;
      case game::Outcome::Won: play.won = play.pressesMade == presses.size(); return play;
      case game::Outcome::Playing: break;
    }
  }
  return play;
}

namespace {

// Breadth first over moments of rest from `first`: the first win found is one of the fewest
// presses.
std::optional<std::string> search(const TimedBoard& board, const Level& puzzle, Moment first, std::size_t maxStates) {
  struct Node {
    Moment moment;
    int parent;
    char press;
  };
  std::vector<Node> nodes;
  std::unordered_set<std::string> seen;
  nodes.push_back({std::move(first), -1, 0});
  seen.insert(board.key(nodes[0].moment));

  auto path = [&](int last, char press) {
    std::string presses(1, press);
    for (int n = last; nodes[std::size_t(n)].parent >= 0; n = nodes[std::size_t(n)].parent)
      presses += nodes[std::size_t(n)].press;
    std::reverse(presses.begin(), presses.end());
    return presses;
  };

  for (std::size_t next = 0; next < nodes.size(); ++next) {
    for (game::Press press : game::kPresses) {
      const Moment& from = nodes[next].moment;
      if (!(from.attempt.shown & game::wayOf(press).button) || puzzle.stepOf(press) == 0) continue;
      Moment m = from;
      long frames = 0;
      const game::Outcome ending = board.slide(m, press, frames);
      if (ending == game::Outcome::Won) return path(int(next), game::letterOf(press));
      if (ending == game::Outcome::Lost) continue;
      if (!seen.insert(board.key(m)).second) continue;
      if (nodes.size() >= maxStates) return std::nullopt;
      nodes.push_back({std::move(m), int(next), game::letterOf(press)});
    }
  }
  return std::nullopt;
}

}  // namespace

namespace {

// A press made from rest some frames on: whether it loses, wins, or where it comes to rest.
struct Later {
  game::Outcome end = game::Outcome::Lost;
  Moment after;
};

// Each press from `at` made after 0, stride, 2 stride… frames of rest, up to `frames`; a
// piece met while it rests ends the list there. `safe` says whether resting all that time
// met nothing.
struct Outlook {
  std::array<std::vector<Later>, 4> presses;
  bool safe = true;
};

// Work the search may do before it hands the frame back: a press tried from rest counts one.
// Spent, it stops the search where it stands (Paused), to go on from there at the next step.
struct Paused {};
class Allowance {
 public:
  void grant(std::size_t presses) { left_ = presses; }
  void spend() {
    if (left_ == 0) throw Paused{};
    --left_;
  }

 private:
  std::size_t left_ = std::numeric_limits<std::size_t>::max();
};

// An outlook on its way: `resting` is the piece after `k` frames of rest, its presses at `k`
// not yet tried.
struct OutlookSoFar {
  Outlook look;
  Moment resting;
  long k = 0;
  bool over = false;
};

// Goes on with `o` until it is whole, or until `allowance` runs out (Paused, with `o` ready
// to go on).
void extend(OutlookSoFar& o, const TimedBoard& board, const Level& puzzle, long frames, long stride,
            Allowance& allowance) {
  while (!o.over) {
    if (o.k % stride == 0) {
      for (game::Press press : game::kPresses) {
        if (o.look.presses[std::size_t(press)].size() > std::size_t(o.k / stride)) continue;  // tried before a pause
        Later later;
        if (puzzle.stepOf(press) != 0 && (o.resting.attempt.shown & game::wayOf(press).button)) {
          allowance.spend();
          later.after = o.resting;
          long glide = 0;
          later.end = board.slide(later.after, press, glide);
        }
        o.look.presses[std::size_t(press)].push_back(std::move(later));
      }
    }
    if (o.k == frames) break;
    ++o.k;
    const Tally t = board.frame(o.resting, std::nullopt);
    if (t.lost || t.won) {
      o.look.safe = false;
      break;
    }
  }
  o.over = true;
}

Outlook outlookFrom(const TimedBoard& board, const Level& puzzle, const Moment& at, long frames, long stride) {
  OutlookSoFar o{{}, at};
  Allowance all;
  extend(o, board, puzzle, frames, stride, all);
  return std::move(o.look);
}

// A press that loses nothing whenever in a stretch of frames it is made: the frames of rest
// before the stretch, the moment of rest it leads to when made in the stretch's middle, and
// whether every press of it wins.
struct Stretch {
  game::Press press;
  long wait = 0;
  const Later* middle = nullptr;
  bool wins = false;
  const Later* soonest = nullptr;  // the press made at its first frame, and at its last
  const Later* latest = nullptr;
};

// The stretches of `timing` in `look`, shown after a wait of up to `longestWait` frames:
// the first of each run of safe presses, and then one every `every` frames of it. A press
// whose wait ends before `ready` is shown at `ready` at the latest, so its stretch runs on
// to `ready` frames and the child's time after that.
std::vector<Stretch> stretchesOf(const Outlook& look, long stride, PressTiming timing, long longestWait, long every,
                                 long ready = 0) {
  std::vector<Stretch> found;
  const std::size_t span = std::size_t((timing.latest - timing.earliest + stride - 1) / stride);
  const std::size_t soonest = std::size_t((timing.earliest + stride - 1) / stride);
  for (game::Press press : game::kPresses) {
    const std::vector<Later>& later = look.presses[std::size_t(press)];
    std::size_t safeRun = 0, winRun = 0;  // safe (and winning) presses in a row, up to the one at i
    std::vector<std::size_t> runAt(later.size()), winAt(later.size());
    for (std::size_t i = 0; i < later.size(); ++i) {
      safeRun = later[i].end == game::Outcome::Lost ? 0 : safeRun + 1;
      winRun = later[i].end == game::Outcome::Won ? winRun + 1 : 0;
      runAt[i] = safeRun;
      winAt[i] = winRun;
    }
    long lastShown = -every;
    for (std::size_t first = soonest; first < later.size(); ++first) {
      const long wait = long(first) * stride - timing.earliest;
      if (wait > longestWait) break;
      const std::size_t end = first + span + std::size_t((std::max(0L, ready - wait) + stride - 1) / stride);
      if (end >= later.size()) break;
      if (runAt[end] < end - first + 1) continue;
      const bool runBegins = first == soonest || runAt[first - 1] == 0;
      if (!runBegins && wait - lastShown < every) continue;
      lastShown = wait;
      found.push_back(
          {press, wait, &later[first + (end - first) / 2], winAt[end] >= end - first + 1, &later[first], &later[end]});
    }
  }
  return found;
}

}  // namespace

// Best first over moments of rest (fewest presses made and still to make, the zombies
// aside), each press made in a safe stretch after the wait it needs. Where the piece may rest as long as it
// likes, one moment of rest stands for every other there, a wait giving the zombies any
// place they can be; elsewhere the zombies' places tell one moment from another, to a few
// units.
struct PatientSearch::State {
  static constexpr long kStride = 3;   // frames between the press times tried (the one shown, then at every frame)
  static constexpr long kEvery = 6;    // frames between the stretches tried from a place of rest
  static constexpr float kNearby = 8;  // units within which zombies count as in the same place
  struct Node {
    Moment moment;
    int parent;
    char press;
    long wait;
    int made = 0;
  };

  State(const Level& l, const Geometry& g, const game::Attempt& from, PressTiming t, PressTiming after, long wait,
        std::size_t most)
      : level(l), board(level, g), distances(level, from), firstTiming(t), laterTiming(after), longestWait(wait),
        maxStates(most) {}

  // Queues node `n`, `made` presses in, unless no win is left from it even without zombies.
  void queue(int n, int made) {
    const int left = distances.from(nodes[std::size_t(n)].moment.attempt);
    if (left >= StillDistances::kFar) return;
    // Fewest in all first; of those, the one furthest on.
    open.push({made + left, -made, n});
  }

  std::string roughKey(const Moment& m) const {
    std::string k = board.placeKey(m);
    for (const game::Walker& w : m.attempt.walkers) {
      const int near = int(std::floor(w.along / kNearby));
      k += char(near & 0xff);
      k += char(near >> 8 & 0xff);
      k += char(w.forward);
    }
    return k;
  }

  // Whether the piece may rest where `m` has it as long as the search looks (known by
  // place, once tried).
  bool restsSafely(const Moment& m) {
    const auto [at, added] = restful.try_emplace(board.placeKey(m), true);
    if (!added) return at->second;
    Moment resting = m;
    for (long k = 0; k < horizon() && at->second; ++k) {
      const Tally t = board.frame(resting, std::nullopt);
      at->second = !t.lost && !t.won;
    }
    return at->second;
  }

  long horizon() const { return longestWait + std::max(firstTiming.latest, laterTiming.latest); }

  void finish(int last, const Stretch& win) {
    std::vector<std::pair<char, long>> steps{{game::letterOf(win.press), win.wait}};
    for (int n = last; nodes[std::size_t(n)].parent >= 0; n = nodes[std::size_t(n)].parent)
      steps.emplace_back(nodes[std::size_t(n)].press, nodes[std::size_t(n)].wait);
    std::reverse(steps.begin(), steps.end());
    PatientPress plan;
    for (const auto& step : steps) plan.way += step.first;
    plan.press = steps.front().first;
    plan.waitFrames = steps.front().second;
    checking = plan;
    checked = nodes[0].moment;
    checkedFrames = 0;
    outlooks.clear();
  }

  // The press to show, tried every few frames, tried again at every frame of its stretch
  // (a pause keeps how far it got); the search is then over.
  void check() {
    const PatientPress& plan = *checking;
    const game::Press press = *game::pressOfLetter(plan.press);
    bool safe = true;
    while (checkedFrames < std::max(plan.waitFrames, ready) + firstTiming.latest) {
      const long k = checkedFrames + 1;
      const bool pressed = k >= plan.waitFrames + firstTiming.earliest;
      if (pressed) allowance.spend();  // a pause here has changed nothing yet
      const Tally t = board.frame(checked, std::nullopt);
      ++checkedFrames;
      if (t.lost || t.won) {
        safe = false;
        break;
      }
      if (!pressed) continue;
      Moment m = checked;
      long glide = 0;
      if (board.slide(m, press, glide) == game::Outcome::Lost) {
        safe = false;
        break;
      }
    }
    if (safe) found = plan;
    checking.reset();
    over = true;
  }

  // The outlook under `key`, gone on with from where it stopped: whole, or Paused.
  const Outlook& outlook(const std::string& key, const Moment& from, long frames) {
    OutlookSoFar& o = outlooks.try_emplace(key, OutlookSoFar{{}, from}).first->second;
    extend(o, board, level, frames, kStride, allowance);
    return o.look;
  }

  // Moment of rest `n`'s ways on, each queued; a pause leaves it to be gone on with, and
  // what it had found stays found.
  void expand(std::size_t n) {
    const std::string key = "node" + std::to_string(n);
    const Outlook& look = outlook(key, nodes[n].moment, n == 0 ? horizon() + ready : horizon());
    // From a place of rest every wait is tried; elsewhere, the first of each safe run.
    const std::vector<Stretch> stretches =
        stretchesOf(look, kStride, n == 0 ? firstTiming : laterTiming, longestWait, look.safe ? kEvery : horizon(),
                    n == 0 ? ready : 0);
    for (const Stretch& s : stretches)
      if (s.wins) return finish(int(n), s);
    for (const Stretch& s : stretches) {
      if (s.middle->end != game::Outcome::Playing) continue;
      const Moment& m = s.middle->after;
      const bool restful = restsSafely(m);
      std::string place = restful ? board.placeKey(m) : roughKey(m);
      if (seen.count(place)) continue;
      // Into a place where the piece cannot stay: wherever in the stretch the child presses,
      // a way must lead on from where the piece then rests.
      const bool on = restful || (leadsOn(*s.soonest, kDangerPresses) && leadsOn(*s.middle, kDangerPresses) &&
                                  leadsOn(*s.latest, kDangerPresses));
      seen.insert(std::move(place));
      if (!on) continue;
      if (nodes.size() >= maxStates) {
        over = true;
        break;
      }
      nodes.push_back({m, int(n), game::letterOf(s.press), s.wait, nodes[n].made + 1});
      queue(int(nodes.size() - 1), nodes.back().made);
    }
    outlooks.erase(key);
  }

  // Presses the search looks ahead from a place the piece cannot stay, for a way that leads to
  // one where it can (or to the win) whenever the child makes each of them.
  static constexpr int kDangerPresses = 2;
  static constexpr long kDangerWait = 600;  // frames of waiting looked at there

  // Whether a press that ended in `later` leaves a way on, at the child's pace, within `presses`
  // more presses, to a place of rest or the win.
  bool leadsOn(const Later& later, int presses) {
    if (later.end == game::Outcome::Won) return true;
    if (later.end != game::Outcome::Playing) return false;
    const Moment& m = later.after;
    if (restsSafely(m)) return true;
    if (presses == 0) return false;
    const std::string key = roughKey(m) + char(presses);
    if (const auto known = leading.find(key); known != leading.end()) return known->second;
    // Where the piece cannot stay, a long wait is no way on.
    const long shortWait = kDangerWait;
    const Outlook& look = outlook(key, m, shortWait + laterTiming.latest);
    bool on = false;
    for (const Stretch& s : stretchesOf(look, kStride, laterTiming, shortWait, shortWait + laterTiming.latest)) {
      on = s.wins || (leadsOn(*s.soonest, presses - 1) && leadsOn(*s.middle, presses - 1) &&
                      leadsOn(*s.latest, presses - 1));
      if (on) break;
    }
    leading[key] = on;
    outlooks.erase(key);
    return on;
  }

  Level level;
  TimedBoard board;
  StillDistances distances;
  PressTiming firstTiming, laterTiming;
  long longestWait;
  std::size_t maxStates;
  std::vector<Node> nodes;
  std::unordered_set<std::string> seen;
  std::unordered_map<std::string, bool> restful;
  std::unordered_map<std::string, bool> leading;  // leadsOn's answers, by moment and presses left
  std::unordered_map<std::string, OutlookSoFar> outlooks;  // those on their way, by whose they are
  Allowance allowance;
  std::optional<std::size_t> expanding;  // the moment of rest a pause stopped in
  std::optional<PatientPress> checking;  // the way found, its first press being tried at every frame
  Moment checked;                        // the piece resting, `checkedFrames` on, for that
  long checkedFrames = 0;
  std::priority_queue<std::tuple<int, int, int>, std::vector<std::tuple<int, int, int>>, std::greater<>> open;
  bool over = false;
  std::optional<PatientPress> found;
  long lead = 0;  // frames from the attempt given to the first moment of rest searched from
  long ready = 0;  // frames from that moment by which the answer is in (a sooner press is shown then)
};

PatientSearch::PatientSearch(const Level& level, const Geometry& geometry, const game::Attempt& from,
                             PressTiming timing, PressTiming later, long lead, long longestWait, std::size_t maxStates)
    : PatientSearch(level, geometry, from, std::nullopt, timing, later, lead, longestWait, maxStates) {}

PatientSearch::PatientSearch(const Level& level, const Geometry& geometry, const game::Attempt& from,
                             std::optional<game::Press> made, PressTiming timing, PressTiming later, long lead,
                             long longestWait, std::size_t maxStates, long ready) {
  for (PressTiming* t : {&timing, &later}) {
    t->earliest = std::max(0L, t->earliest);
    t->latest = std::max(t->earliest + 1, t->latest);
  }
  state_ = std::make_unique<State>(level, geometry, from, timing, later, longestWait, maxStates);
  State& s = *state_;
  Moment first = s.board.fromAttempt(from);
  // The piece rests (or glides from the press made) until the search begins.
  for (long k = 0; k < lead || !s.board.atRest(first); ++k) {
    const Tally t = s.board.frame(first, k == 0 ? made : std::nullopt);
    ++s.lead;
    if (t.lost || t.won || first.attempt.outcome != game::Outcome::Playing) {
      s.over = true;  // met where it rests, or the press ended the attempt, before the search begins
      return;
    }
  }
  s.ready = std::max(0L, ready - s.lead);
  s.seen.insert(s.roughKey(first));
  s.nodes.push_back({std::move(first), -1, 0, 0, 0});
  s.queue(0, 0);
}

PatientSearch::PatientSearch(const PatientAsk& ask)
    : PatientSearch(ask.level, ask.geometry, ask.from, ask.made, ask.timing, ask.later, ask.lead, ask.longestWait,
                    ask.maxStates, ask.ready) {}

PatientSearch::~PatientSearch() = default;

bool PatientSearch::advance(std::size_t presses) {
  State& s = *state_;
  s.allowance.grant(presses);
  try {
    while (!s.over) {
      if (s.checking) {
        s.check();
      } else if (s.expanding) {
        s.expand(*s.expanding);
        s.expanding.reset();
      } else if (s.open.empty()) {
        s.over = true;
      } else {
        s.expanding = std::size_t(std::get<2>(s.open.top()));
        s.open.pop();
      }
    }
  } catch (const Paused&) {
    // Gone on with at the next step, from where it stopped.
  }
  return s.over;
}

bool PatientSearch::done() const { return state_->over; }
long PatientSearch::lead() const { return state_->lead; }
long PatientSearch::ready() const { return state_->ready; }
const std::optional<PatientPress>& PatientSearch::answer() const { return state_->found; }

std::optional<PatientPress> shelterFrom(const Level& level, const Geometry& geometry, const game::Attempt& from,
                                        PressTiming timing) {
  PatientSearch::State s(level, geometry, from, timing, timing, 600, 1);
  const Moment at = s.board.fromAttempt(from);
  if (s.restsSafely(at)) return std::nullopt;  // already where it may stay
  const Outlook look = outlookFrom(s.board, s.level, at, s.horizon(), 1);
  auto sheltered = [&](const Later& later) {
    return later.end == game::Outcome::Won || (later.end == game::Outcome::Playing && s.restsSafely(later.after));
  };
  std::optional<PatientPress> best;
  for (const Stretch& stretch : stretchesOf(look, 1, s.firstTiming, s.longestWait, s.horizon())) {
    if (best && best->waitFrames <= stretch.wait) continue;
    if (!sheltered(*stretch.soonest) || !sheltered(*stretch.middle) || !sheltered(*stretch.latest)) continue;
    best = PatientPress{game::letterOf(stretch.press), stretch.wait, std::string(1, game::letterOf(stretch.press))};
  }
  return best;
}

std::optional<PatientPress> patientPressFrom(const Level& level, const Geometry& geometry, const game::Attempt& from,
                                             PressTiming timing) {
  PatientSearch search(level, geometry, from, timing, timing);
  while (!search.advance(64)) {
  }
  return search.answer();
}

struct FramePlay::Board {
  Board(const Level& l, const Geometry& g, const game::Equation& e) : level(l), board(level, g), moment(board.laidOut()) {
    moment.attempt.equation = e;
  }
  Level level;
  TimedBoard board;
  Moment moment;
};

FramePlay::FramePlay(const Level& level, const Geometry& geometry, const game::Equation& laidOutWith)
    : board_(std::make_unique<Board>(level, geometry, laidOutWith)) {}
FramePlay::~FramePlay() = default;

void FramePlay::frame(std::optional<game::Press> press) { board_->board.frame(board_->moment, press); }

bool FramePlay::atRest() const { return board_->board.atRest(board_->moment); }
game::Outcome FramePlay::outcome() const { return board_->moment.attempt.outcome; }
const game::Attempt& FramePlay::attempt() const { return board_->moment.attempt; }

std::optional<std::string> solveTimed(const Level& puzzle, const Geometry& geometry, std::size_t maxStates) {
  const TimedBoard board(puzzle, geometry);
  Moment first = board.laidOut();
  if (puzzle.start == puzzle.end) {
    long frames = 0;
    if (board.wonAtOnce(first, frames) == game::Outcome::Won) return std::string();
    return std::nullopt;  // the piece meets the chest the moment it moves
  }
  return search(board, puzzle, std::move(first), maxStates);
}

std::optional<std::string> solveTimedFrom(const Level& level, const Geometry& geometry, const game::Attempt& from,
                                          std::size_t maxStates) {
  const TimedBoard board(level, geometry);
  return search(board, level, board.fromAttempt(from), maxStates);
}

}  // namespace solver
