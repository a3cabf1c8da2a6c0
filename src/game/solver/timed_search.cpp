#include "game/solver/timed_search.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "game/rules/attempt.hpp"
#include "game/rules/equation.hpp"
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
