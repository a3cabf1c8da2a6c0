/*
 * Turns a hint search's question and answer into text and back, and runs the search on the
 * worker's side. The asker writes with patientAskText, answerPatientCall reads that, searches and
 * writes the answer, and the asker reads it with patientAnswerOf. Writer and Reader share one
 * format, words parted by spaces or line ends, in which position and a few keywords give the
 * meaning. A field added, moved or dropped on one side must therefore change on the other in the
 * same place. Whatever fails to parse or leaves its range throws PatientCallError, which the
 * worker turns into an "error" line.
 */
#include "game/solver/patient_call.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>

#include "game/levels/level_check.hpp"

namespace solver {

namespace {

// Written as one string but read back as the two words "patient" and "2", so a change here needs
// the same change in patientAskOf.
constexpr std::string_view kAskHeading = "patient 2";
// The piece may stand off the board after a press, never further than a press takes it.
constexpr int kFarthestOff = game::kMaxSteps;
// Units of the scene no place or size comes near.
constexpr double kFarthest = 1e6;
// Frames no timing, wait or lead of a child's hint comes near: a minute.
constexpr long long kLongest = 3600;

// Both bounds are allowed. Bits read from a text can spell a NaN or an infinity, and those are
// refused.
bool within(double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; }

// Puts one space between words and none at the start of a line, so callers never write separators
// themselves.
class Writer {
 public:
  Writer& word(std::string_view w) {
    if (!text.empty() && text.back() != '\n') text += ' ';
    text += w;
    return *this;
  }
  Writer& number(long long n) { return word(std::to_string(n)); }
  // The argument's type picks the width, so the reading side must call floatBits or doubleBits to
  // match. 1.0f is written as 3f800000.
  Writer& bits(float f) { return hex(std::bit_cast<std::uint32_t>(f)); }
  Writer& bits(double d) { return hex(std::bit_cast<std::uint64_t>(d)); }
  Writer& line() {
    text += '\n';
    return *this;
  }
  std::string text;

 private:
  Writer& hex(std::uint64_t n) {
    // Sixteen hex digits hold any 64-bit value. to_chars adds no terminator, so the length comes
    // from the pointer it returns.
    char out[17];
    const auto end = std::to_chars(out, out + sizeof out, n, 16).ptr;
    return word(std::string_view(out, std::size_t(end - out)));
  }
};

// Holds only a view, as do the words it returns, so the text must outlive both. Line ends count as
// spaces: the lines are for people and carry no meaning.
class Reader {
 public:
  explicit Reader(std::string_view text) : rest_(text) {}

  std::string_view word() {
    const std::size_t start = rest_.find_first_not_of(" \n");
    if (start == std::string_view::npos) throw PatientCallError("the text ends early");
    rest_.remove_prefix(start);
    // The last word may have nothing after it; find_first_of then gives npos, and min cuts it to
    // what is left.
    const std::size_t end = std::min(rest_.find_first_of(" \n"), rest_.size());
    const std::string_view w = rest_.substr(0, end);
    rest_.remove_prefix(end);
    return w;
  }
  void expect(std::string_view keyword) {
    if (word() != keyword) throw PatientCallError("\"" + std::string(keyword) + "\" is missing");
  }
  long long number(long long lowest, long long highest, std::string_view what) {
    const std::string_view w = word();
    long long n = 0;
    const auto [end, error] = std::from_chars(w.data(), w.data() + w.size(), n);
    // The whole word must be used up: "12x" stops at the x and is refused. A value too big for
    // long long sets the error instead of wrapping.
    if (error != std::errc() || end != w.data() + w.size()) throw PatientCallError(std::string(what) + " is not a number");
    if (n < lowest || n > highest) throw PatientCallError(std::string(what) + " is out of range");
    return n;
  }
  int small(int lowest, int highest, std::string_view what) { return int(number(lowest, highest, what)); }
  bool flag(std::string_view what) { return number(0, 1, what) == 1; }
  // At most 8 digits are let through, so the cast to 32 bits loses nothing.
  float floatBits(std::string_view what) { return std::bit_cast<float>(std::uint32_t(hex(what, 8))); }
  double doubleBits(std::string_view what) { return std::bit_cast<double>(hex(what, 16)); }
  bool atEnd() const { return rest_.find_first_not_of(" \n") == std::string_view::npos; }

 private:
  std::uint64_t hex(std::string_view what, std::size_t digits) {
    const std::string_view w = word();
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(w.data(), w.data() + w.size(), n, 16);
    if (w.size() > digits || error != std::errc() || end != w.data() + w.size())
      throw PatientCallError(std::string(what) + " is not its bits");
    return n;
  }
  std::string_view rest_;
};

char letterOrDash(const std::optional<game::Press>& press) { return press ? game::letterOf(*press) : '-'; }

// Gives nullopt only for a dash that is allowed. With dashAllowed false it returns a press or
// throws, which is why patientAnswerOf may dereference the result unchecked.
std::optional<game::Press> pressOf(std::string_view w, bool dashAllowed) {
  if (dashAllowed && w == "-") return std::nullopt;
  if (w.size() == 1)
    if (const std::optional<game::Press> press = game::pressOfLetter(w[0])) return press;
  throw PatientCallError("a press is not U, D, L or R");
}

}  // namespace

// Writes without checking ranges; an ask outside the limits is refused only when patientAskOf
// reads it.
std::string patientAskText(const PatientAsk& ask) {
  Writer w;
  w.word(kAskHeading).line();
  const game::Level& l = ask.level;
  w.word("level");
  for (int code : l.map) w.number(code);
  w.number(l.start).number(l.end);
  for (int step : l.steps) w.number(step);
  w.number(l.shown).number(l.showArrows).number(l.showChestBox).line();
  const Geometry& g = ask.geometry;
  w.word("geometry").bits(g.boardTopLeft.x).bits(g.boardTopLeft.y).bits(g.boardTopLeft.z).bits(g.cell);
  w.bits(g.tileCollider).bits(g.pieceCollider).bits(g.chestCollider).bits(g.pieceSpeed).bits(g.frameSeconds).line();
  const game::Attempt& a = ask.from;
  // The keys are a 64-bit set written as a signed number, so a set with bit 63 comes out negative.
  // The reader takes the full signed range and casts it back to the same bits.
  w.word("attempt").number(a.column).number(a.row).number(static_cast<long long>(a.keysTaken));
  w.number(a.closedA).number(a.closedB).number(a.shown).number(a.trapArmed);
  w.number(a.equation.a).number(a.equation.b).number(a.equation.c).number(a.equation.d);
  w.number(int(a.outcome)).word("walkers").number(static_cast<long long>(a.walkers.size()));
  for (const game::Walker& walker : a.walkers) w.number(walker.cell).bits(walker.along).number(walker.forward);
  w.line();
  w.word("made").word(std::string(1, letterOrDash(ask.made)));
  w.word("timing").number(ask.timing.earliest).number(ask.timing.latest);
  w.word("later").number(ask.later.earliest).number(ask.later.latest);
  w.word("lead").number(ask.lead).word("ready").number(ask.ready).word("wait").number(ask.longestWait);
  w.word("states").number(static_cast<long long>(ask.maxStates)).line();
  return w.text;
}

// Takes the fields in the order patientAskText writes them. The first bad one throws, so a
// half-filled ask never reaches the caller.
PatientAsk patientAskOf(std::string_view text) {
  Reader r(text);
  r.expect("patient");
  r.expect("2");
  PatientAsk ask;
  game::Level& l = ask.level;
  r.expect("level");
  for (int& code : l.map) code = r.small(0, 31, "a cell's code");
  l.start = r.small(0, 63, "the start");
  l.end = r.small(0, 63, "the chest");
  for (int& step : l.steps) step = r.small(1, game::kMaxSteps, "a step");
  l.shown = std::uint8_t(r.small(0, game::kAllButtons, "the buttons"));
  l.showArrows = r.flag("the arrows");
  l.showChestBox = r.flag("the chest's box");
  // A fault marked neverWon does not stop the ask; any other does.
  if (const std::optional<game::LevelFault> fault = game::levelFault(l); fault && !fault->neverWon)
    throw PatientCallError("the level cannot be played: " + fault->text());
  Geometry& g = ask.geometry;
  r.expect("geometry");
  g.boardTopLeft.x = r.floatBits("the board's corner");
  g.boardTopLeft.y = r.floatBits("the board's corner");
  g.boardTopLeft.z = r.floatBits("the board's corner");
  g.cell = r.floatBits("the cell");
  g.tileCollider = r.floatBits("the tile's box");
  g.pieceCollider = r.floatBits("the piece's box");
  g.chestCollider = r.floatBits("the chest's box");
  g.pieceSpeed = r.floatBits("the piece's speed");
  g.frameSeconds = r.doubleBits("the frame");
  // A board the game could lay out: a glide of a few frames to a few seconds a cell, boxes no
  // bigger than a few cells (anything else asks for a search without end).
  const double framesACell = double(g.cell) / (double(g.pieceSpeed) * g.frameSeconds);
  // The cell is tested before the boxes, whose limits are multiples of it. A speed of 0 passes its
  // own range but makes framesACell infinite, which is refused. A cell of 64 at speed 320 and 1/60
  // s a frame gives 12 frames, well inside 0.5 to 600.
  if (!within(g.boardTopLeft.x, -kFarthest, kFarthest) || !within(g.boardTopLeft.y, -kFarthest, kFarthest) ||
      !within(g.boardTopLeft.z, -kFarthest, kFarthest) || !within(g.cell, 1, kFarthest) ||
      !within(g.frameSeconds, 0.001, 1) || !within(g.pieceSpeed, 0, kFarthest) || !within(framesACell, 0.5, 600) ||
      !within(g.tileCollider, 0, 4 * g.cell) || !within(g.pieceCollider, 0, 4 * g.cell) ||
      !within(g.chestCollider, 0, 4 * g.cell))
    throw PatientCallError("the geometry is not one the game lays out");
  game::Attempt& a = ask.from;
  r.expect("attempt");
  a.column = r.small(-kFarthestOff, 7 + kFarthestOff, "the piece's column");
  a.row = r.small(-kFarthestOff, 7 + kFarthestOff, "the piece's row");
  a.keysTaken = std::uint64_t(r.number(std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max(), "the keys"));
  a.closedA = r.flag("block A");
  a.closedB = r.flag("block B");
  a.shown = std::uint8_t(r.small(0, game::kAllButtons, "the buttons shown"));
  a.trapArmed = r.flag("the traps");
  // Four numbers of this size still add up within a 32-bit int: 4 * 536870911 = 2147483644.
  constexpr int kLargest = std::numeric_limits<int>::max() / 4;
  a.equation.a = r.small(-kLargest, kLargest, "the equation");
  a.equation.b = r.small(-kLargest, kLargest, "the equation");
  a.equation.c = r.small(-kLargest, kLargest, "the equation");
  a.equation.d = r.small(-kLargest, kLargest, "the equation");
  a.outcome = game::Outcome(r.small(0, int(game::Outcome::Won), "the outcome"));
  r.expect("walkers");
  // The count is checked before the resize, so a text cannot ask for a huge allocation.
  a.walkers.resize(std::size_t(r.small(0, 64, "the zombies")));
  for (game::Walker& walker : a.walkers) {
    walker.cell = r.small(0, 63, "a zombie's cell");
    walker.along = r.floatBits("a zombie's place");
    if (!within(walker.along, -kFarthest, kFarthest)) throw PatientCallError("a zombie is nowhere on the board");
    walker.forward = r.flag("a zombie's way");
  }
  r.expect("made");
  ask.made = pressOf(r.word(), true);
  r.expect("timing");
  ask.timing.earliest = long(r.number(0, kLongest, "the timing"));
  ask.timing.latest = long(r.number(0, kLongest, "the timing"));
  r.expect("later");
  ask.later.earliest = long(r.number(0, kLongest, "the timing"));
  ask.later.latest = long(r.number(0, kLongest, "the timing"));
  r.expect("lead");
  ask.lead = long(r.number(0, kLongest, "the lead"));
  r.expect("ready");
  ask.ready = long(r.number(0, kLongest, "the time the answer is due"));
  r.expect("wait");
  ask.longestWait = long(r.number(0, kLongest, "the longest wait"));
  r.expect("states");
  // An ask made with more states than kMostStatesAsked is refused here, not cut down to the limit.
  ask.maxStates = std::size_t(r.number(1, kMostStatesAsked, "the states"));
  if (!r.atEnd()) throw PatientCallError("the text runs on");
  return ask;
}

std::string patientAnswerText(const std::optional<PatientPress>& answer) {
  if (!answer) return "none";
  Writer w;
  w.word("press").word(std::string(1, answer->press)).word("wait").number(answer->waitFrames);
  // The dash stands for an empty way because Reader::word() skips separators and cannot return an
  // empty word.
  w.word("way").word(answer->way.empty() ? "-" : answer->way);
  return w.text;
}

std::optional<PatientPress> patientAnswerOf(std::string_view text) {
  Reader r(text);
  const std::string_view first = r.word();
  // "none" with anything after it falls through to "not an answer".
  if (first == "none" && r.atEnd()) return std::nullopt;
  // The first word is already known to be "error", so find() succeeds, and the 5 steps over its
  // letters to the message.
  if (first == "error") throw PatientCallError("the worker says: " + std::string(text.substr(text.find("error") + 5)));
  if (first != "press") throw PatientCallError("not an answer");
  PatientPress answer;
  answer.press = game::letterOf(*pressOf(r.word(), false));
  r.expect("wait");
  answer.waitFrames = long(r.number(0, kLongest, "the wait"));
  r.expect("way");
  const std::string_view way = r.word();
  if (way != "-") {
    // Each letter goes through pressOf, so one wrong letter refuses the whole answer.
    for (char letter : way) answer.way += game::letterOf(*pressOf(std::string_view(&letter, 1), false));
  }
  if (!r.atEnd()) throw PatientCallError("the answer runs on");
  return answer;
}

// Failures in reading and in searching both come back as text, since a std::exception is caught
// here and its message sent on.
std::string answerPatientCall(std::string_view text) {
  try {
    const PatientAsk ask = patientAskOf(text);
    PatientSearch search(ask);
    // answer() is read only after advance() has returned true. Nothing else happens between the
    // calls, so the caller waits for the whole search.
    while (!search.advance(std::numeric_limits<std::size_t>::max())) {
    }
    return patientAnswerText(search.answer());
  } catch (const std::exception& e) {
    // patientAnswerOf recognises this first word and throws the rest as its message on the asker's
    // side.
    return std::string("error ") + e.what();
  }
}

}  // namespace solver
