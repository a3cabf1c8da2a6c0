// A page's worker: one of the build's programs (the level editor's checks, or the hints'
// search) answering the page's calls, so that none of them holds up the page. A call the
// page no longer wants ({forget: id}) is dropped if it has not begun.
"use strict";

let ready = false;
let scheduled = false;
const waiting = [];

function answer({ id, name, argument }) {
  let text;
  try {
    text = Module.ccall("xmarks_call", "string", ["string", "string"], [name, argument]);
  } catch (e) {
    text = JSON.stringify({ error: "the call stopped: " + e });
  }
  postMessage({ id, answer: text });
}

// One call a task, so that a forget posted meanwhile is read before the next call begins.
function answerNext() {
  scheduled = false;
  if (!ready || waiting.length === 0) return;
  answer(waiting.shift());
  schedule();
}
function schedule() {
  if (scheduled || waiting.length === 0) return;
  scheduled = true;
  setTimeout(answerNext, 0);
}

self.Module = {
  // The build's files are named after their contents.
  locateFile(name, prefix) { return prefix + (name.endsWith(".wasm") ? "@PROGRAM_WASM@" : name); },
  print() {},
  printErr(text) { console.warn(text); },
  // After the program's main, which says who answers.
  postRun: [() => {
    ready = true;
    schedule();
  }],
};

self.onmessage = ({ data }) => {
  if ("forget" in data) {
    const at = waiting.findIndex((call) => call.id === data.forget);
    if (at >= 0) waiting.splice(at, 1);
    return;
  }
  waiting.push(data);
  schedule();
};

importScripts("@PROGRAM_SCRIPT@");
