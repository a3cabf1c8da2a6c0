// The hints' worker in the browser: the search for a child's next press where zombies walk,
// made from the game's own ask (game/solver/patient_call.hpp), beside the page's frames.
#include <string>
#include <string_view>

#include "game/solver/patient_call.hpp"
#include "platform/web/worker_calls.hpp"

int main() {
  platform::web::answerWorkerCalls([](std::string_view name, std::string_view argument) -> std::string {
    if (name == solver::kPatientCall) return solver::answerPatientCall(argument);
    return "error no call named " + std::string(name.substr(0, 40));
  });
  return 0;
}
