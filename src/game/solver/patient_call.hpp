#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "game/levels/level.hpp"
#include "game/rules/attempt.hpp"
#include "game/solver/timed_search.hpp"

// A child's hint searched by another program (the browser's worker, where the page has no
// threads): what the search is given and what it finds, as short lines of text that survive
// the trip exactly (every float as its bits), so that the other program finds the very press
// the game would have found itself.
namespace solver {

// The name the worker answers this call by.
inline constexpr std::string_view kPatientCall = "patient";

// The most moments of rest a call may ask to be searched: a text cannot make the worker work
// for ever.
inline constexpr std::size_t kMostStatesAsked = 100000;

class PatientCallError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

std::string patientAskText(const PatientAsk& ask);
// Throws PatientCallError, saying what is wrong, for a text that is not an ask or asks for a
// board the rules cannot hold.
PatientAsk patientAskOf(std::string_view text);

// "none", or "press U wait 12 way UDLR".
std::string patientAnswerText(const std::optional<PatientPress>& answer);
// Throws PatientCallError for a text that is neither, or is the worker's "error ..." line.
std::optional<PatientPress> patientAnswerOf(std::string_view text);

// The worker's side: the ask read, searched to its end, and the answer written; "error" and
// one line for a text that is not an ask.
std::string answerPatientCall(std::string_view text);

}  // namespace solver
