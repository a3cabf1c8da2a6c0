#pragma once

#include <string>
#include <string_view>

// What the level editor's page asks of the game's own code, in JSON both ways, so that a level
// drawn there is checked, solved, coded and written exactly as `xmarks level` does it. The page
// runs these in a worker of its own (platform/web/worker_calls.hpp), never in a frame of its own.
//
// A level goes as one level of a level file: {"map": [64 codes], "startPoint": 34, "endPoint":
// 37, "steps": [1, 2, 1, 2], "showArrows": true, "buttonDisplay": {...}, "showChestBox": true}.
namespace app {

// `name` the call, `argument` its JSON (or text); the answer is JSON, {"error": "one line"}
// for an argument that is not what the call takes. The calls:
// - "check" a level: {"state": "winnable", "presses": "RLR", "way": [[column, row], ...],
//   "code": "..."} with the piece's place after each press (off the board too); or
//   {"state": "unwinnable" | "invalid", "why": "the chest is walled in", "cell": 36,
//   "text": "the chest is walled in (row 5, column 5)"}, cell -1 where there is none. The check
//   is `xmarks level check`'s: solved, and the way played in the game scene.
// - "read" the text of a level file or of level codes separated by commas, as a teacher pastes
//   or opens them: {"title": "...", "levels": [level, ...]}, or {"error": "..."} in the words of
//   `xmarks level check` for the first thing that is not a level (the file named "name" of the
//   argument {"name": "week3.json", "text": "..."}).
// - "file" of a pack {"title": "...", "levels": [level, ...]}: {"file": "the level file's text"}.
// - "qr" of a text (a link): {"svg": "<svg ..."}.
// - "tiles": the palette, [{"code": 3, "picture": "tile/bomb", "name": "Bomb", "does": "..."}].
std::string editorCall(std::string_view name, std::string_view argument);

}  // namespace app
