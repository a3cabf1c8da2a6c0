#pragma once

#include <functional>
#include <string>
#include <string_view>

// A program that runs in a page's worker and answers its calls: the page's script posts a
// call's name and its argument, and gets the answer back as text (xmarks_call). Nothing of the
// browser reaches the answering code.
namespace platform::web {

using WorkerAnswer = std::function<std::string(std::string_view name, std::string_view argument)>;

// Who answers from now on.
void answerWorkerCalls(WorkerAnswer answer);

}  // namespace platform::web
