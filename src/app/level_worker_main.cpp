// The level editor's worker: the game's own check, solver, codes and files, answering the
// editor page's calls (app/level_editor.hpp) off its frames.
#include "app/level_editor.hpp"
#include "platform/web/worker_calls.hpp"

int main() {
  platform::web::answerWorkerCalls(app::editorCall);
  return 0;
}
