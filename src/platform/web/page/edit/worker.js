// The editor's worker: the game's own check, solver, codes and files (the levels program),
// answering the editor page's calls so that none of them holds up the page.
"use strict";

let ready = false;
const waiting = [];

function answer({ id, name, argument }) {
  let text;
  try {
    text = Module.ccall("xmarks_call", "string", ["string", "string"], [name, argument]);
  } catch (e) {
    text = JSON.stringify({ error: "the check stopped: " + e });
  }
  postMessage({ id, answer: text });
}

self.Module = {
  // The build's files are named after their contents.
  locateFile(name, prefix) { return prefix + (name === "levels.wasm" ? "@LEVELS_WASM@" : name); },
  print() {},
  printErr(text) { console.warn(text); },
  // After the program's main, which says who answers.
  postRun: [() => {
    ready = true;
    for (const call of waiting.splice(0)) answer(call);
  }],
};

self.onmessage = (event) => {
  if (ready) answer(event.data);
  else waiting.push(event.data);
};

importScripts("@LEVELS_SCRIPT@");
