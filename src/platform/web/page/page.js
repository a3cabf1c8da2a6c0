// The page around the game: it loads the game (at a class's link, with the levels the class's
// teacher gave it), shows how far the loading is, says so in one line when the browser cannot
// run it, raises the phone's keyboard for the name field, lets the sound start with the first
// tap, and gives tests a read-only look at the game (window.xmarks).
"use strict";

(function () {
  // A class's own levels. At a class's link (/c/CODE/, or a file under it) whose address names
  // no levels of its own, the class is asked for the pack its teacher gave it at once, beside
  // the game's own files, so that the game starts no later for it; the pack goes into the
  // address as a link's ?levels=…&title=… would, before the game reads the address. The last
  // pack the class gave is kept, so that a phone offline plays the pack it last saw; a class
  // with none plays the game's own levels, and forgets the one kept.
  const classLink = /^\/c\/[A-Za-z0-9]{6,8}(?=\/|$)/.exec(location.pathname)?.[0];
  const packKey = "xmarks pack " + classLink;
  const asksPack = Boolean(classLink) && !new URLSearchParams(location.search).has("levels");
  let packAnswer;  // the class's pack, or null for none; undefined until the class answers

  function checkedPack(pack) {
    if (!pack || typeof pack.title !== "string" || !Array.isArray(pack.levels) || pack.levels.length === 0 ||
        !pack.levels.every((code) => typeof code === "string"))
      throw new Error("not a pack");
    return { title: pack.title, levels: pack.levels };
  }
  function keptPack() {
    try {
      return checkedPack(JSON.parse(localStorage.getItem(packKey)));
    } catch {
      return null;
    }
  }
  function keepPack(pack) {
    try {
      if (pack) localStorage.setItem(packKey, JSON.stringify(pack));
      else localStorage.removeItem(packKey);
    } catch {
      // A browser that keeps nothing plays the pack while it is online.
    }
  }
  function askPack() {
    // Offline the class cannot answer: the pack kept is played at once.
    if (navigator.onLine === false) return Promise.resolve(keptPack());
    return fetch(classLink + "/pack", { cache: "no-cache" })
      .then((answer) => {
        // 204: the class has no pack; 404: there is no such class (any longer).
        if (answer.status === 204 || answer.status === 404) return null;
        if (!answer.ok) throw new Error("pack: " + answer.status);
        return answer.json().then(checkedPack);
      })
      .then((pack) => { keepPack(pack); return pack; }, keptPack);
  }
  const packAsked = asksPack ? askPack().then((pack) => { packAnswer = pack; }) : null;

  // The address as the class gave it, put back once the game has read the pack from it: a
  // reload, or the game's own restart for a new build, asks the class again.
  let classAddress = null;
  function placePack(pack) {
    if (!pack) return;
    const query = new URLSearchParams(location.search);
    query.set("levels", pack.levels.join(","));
    query.set("title", pack.title);
    classAddress = location.href;
    history.replaceState(history.state, "", "?" + query.toString() + location.hash);
  }
  // Called as the game is about to read its address: the pack goes in if the class has
  // answered; else the game waits for the answer, 3 s at most, and then plays the pack kept.
  function placePackBeforeTheGame() {
    if (!packAsked) return;
    if (packAnswer !== undefined) {
      placePack(packAnswer);
      return;
    }
    Module.addRunDependency("class pack");
    const patience = new Promise((resolve) => setTimeout(resolve, 3000));
    Promise.race([packAsked, patience]).then(() => {
      placePack(packAnswer === undefined ? keptPack() : packAnswer);
      Module.removeRunDependency("class pack");
    });
  }

  document.title = "X Marks";
  const canvas = document.getElementById("canvas");
  const keyboard = document.getElementById("keyboard");
  const loading = document.getElementById("loading");
  const status = document.getElementById("status");
  const bar = document.querySelector("#progress > div");
  const message = document.getElementById("message");

  function refuse(line) {
    loading.hidden = true;
    canvas.hidden = true;
    message.textContent = line;
    message.hidden = false;
  }

  if (typeof WebAssembly !== "object" || typeof WebAssembly.instantiate !== "function") {
    refuse("X Marks needs a browser that runs WebAssembly.");
    return;
  }
  const probe = document.createElement("canvas");
  if (!(probe.getContext("webgl2") || probe.getContext("webgl"))) {
    refuse("X Marks needs a browser with WebGL switched on.");
    return;
  }

  let refused = false;
  let shown;
  const ready = new Promise((resolve) => { shown = resolve; });

  function call(name, type) { return Module.ccall(name, type, [], []); }
  function send(name, text) { Module.ccall(name, null, ["string"], [text]); }

  // What tests may read of the game, and nothing to change it with.
  function publishHook() {
    const hook = Object.freeze({
      ready,
      state() {
        return JSON.parse(call("xmarks_state", "string"));
      },
      // How many calls the page's worker has answered (the hints' searches where zombies walk).
      workerAnswers() {
        return Module.xmarksWorker?.answered ?? 0;
      },
      buttons() {
        const box = canvas.getBoundingClientRect();
        return JSON.parse(call("xmarks_buttons", "string")).map((b) =>
          Object.freeze({ ...b, x: b.x + box.left, y: b.y + box.top }));
      },
    });
    Object.defineProperty(window, "xmarks", { value: hook, writable: false, configurable: false, enumerable: true });
  }

  // The build's files are named after their contents; emscripten asks for them by their
  // program's names.
  const builtAs = { "xmarks.wasm": "@GAME_WASM@", "xmarks.data": "@GAME_DATA@" };

  window.Module = {
    canvas,
    locateFile(name, prefix) { return prefix + (builtAs[name] || name); },
    // The game's worker, for the hints' search where zombies walk.
    xmarksWorkerScript: "@HINTS_WORKER@",
    // The only progress emscripten tells is the data file's: "Downloading data... (1234/5678)".
    setStatus(text) {
      const got = /\((\d+(?:\.\d+)?)\/(\d+)\)/.exec(text || "");
      if (got) {
        bar.style.width = Math.round((100 * Number(got[1])) / Number(got[2])) + "%";
        status.textContent = "Loading X Marks…";
      } else if (text) {
        status.textContent = "Starting X Marks…";
      }
    },
    print(text) { console.log(text); },
    printErr(text) { console.warn(text); },
    onAbort(what) { refuse("X Marks stopped: " + what); },
    // Called by the game: a setting of the page's address was wrong.
    xmarksRefused() {
      refused = true;
      loading.hidden = true;
      canvas.hidden = true;
    },
    // Called by the game when its first scene is on the screen.
    xmarksShown() {
      loading.hidden = true;
      shown();
    },
    preRun: [placePackBeforeTheGame],
    postRun: [() => {
      if (classAddress) history.replaceState(history.state, "", classAddress);
      if (!refused) publishHook();
    }],
    // Called by the game whenever what a screen reader is to have of it changes.
    xmarksRead: (view) => read(view),
  };

  // What the screen says and the buttons on it, as a screen reader and a keyboard take them.
  // Words that come and go are said politely as they change; an urgent one (the level lost or
  // won) at once. Each button of the game has a real button over it, named for what it does.
  const said = document.getElementById("said");
  const told = document.getElementById("told");
  const controls = document.getElementById("controls");
  const lines = new Map();    // the game's id of a line → its paragraph
  const buttons = new Map();  // the game's object name → its button
  let urgentSaid = new Map(); // the game's id of an urgent line → what it said last
  let focusOwed = false;
  let tabbing = false;

  // Puts `wanted` in `container` in that order, moving only what is out of place: a moved
  // element loses the focus, and a moved line would be said again.
  function arrange(container, wanted) {
    let at = container.firstChild;
    for (const element of wanted) {
      if (element === at) at = at.nextSibling;
      else container.insertBefore(element, at);
    }
    while (at) {
      const next = at.nextSibling;
      at.remove();
      at = next;
    }
  }

  // The same words said again are told again: the region is emptied first.
  function tell(words) {
    if (told.textContent !== words) {
      told.textContent = words;
      return;
    }
    told.textContent = "";
    setTimeout(() => { told.textContent = words; }, 100);
  }

  function read(view) {
    const seen = new Set();
    const paragraphs = [];
    let urgent = null;
    const nowUrgent = new Map();
    for (const line of view.lines) {
      const key = line.id + (line.urgent ? "!" : "");
      seen.add(key);
      const told = line.text + "\u0000" + line.said;
      if (line.urgent) {
        nowUrgent.set(key, told);
        if (urgentSaid.get(key) !== told) urgent = line.text;
        continue;
      }
      let p = lines.get(key);
      if (!p) {
        p = document.createElement("p");
        lines.set(key, p);
      }
      if (p.dataset.said !== String(line.said) || p.textContent !== line.text) {
        p.textContent = line.text;
        p.dataset.said = String(line.said);
      }
      paragraphs.push(p);
    }
    for (const key of lines.keys()) if (!seen.has(key)) lines.delete(key);
    arrange(said, paragraphs);
    urgentSaid = nowUrgent;
    if (urgent !== null) tell(urgent);

    const focused = document.activeElement;
    const hadFocus = focused && (controls.contains(focused) || focused === keyboard);
    const wanted = new Set();
    const inOrder = [];
    let field = null;
    // Tab goes as a reader's eye does: row by row from the top, left to right in a row.
    const order = view.controls.filter((c) => !c.field)
      .sort((a, b) => (Math.abs(a.y - b.y) > Math.min(a.height, b.height) / 2 ? a.y - b.y : a.x - b.x));
    const box = canvas.getBoundingClientRect();
    const place = (element, c) => {
      element.style.left = box.left + c.x + "px";
      element.style.top = box.top + c.y + "px";
      element.style.width = c.width + "px";
      element.style.height = c.height + "px";
    };
    for (const c of view.controls) if (c.field) field = c;
    for (const c of order) {
      wanted.add(c.object);
      let button = buttons.get(c.object);
      if (!button) {
        button = document.createElement("button");
        button.type = "button";
        const name = c.object;
        button.addEventListener("click", () => {
          if (Module.calledRun) Module.ccall("xmarks_press", "number", ["string"], [name]);
        });
        buttons.set(c.object, button);
      }
      if (button.getAttribute("aria-label") !== c.name) button.setAttribute("aria-label", c.name);
      place(button, c);
      inOrder.push(button);
    }
    for (const name of buttons.keys()) if (!wanted.has(name)) buttons.delete(name);
    arrange(controls, inOrder);
    // The name box is there only while the game shows its field, over it.
    keyboard.hidden = !field;
    if (field) {
      keyboard.style.transform = "translate(-50%, -50%)";
      place(keyboard, field);
    }
    // A keyboard's player whose button went with its screen goes on from the new screen's
    // first, once it has one.
    if (hadFocus && tabbing && (!document.activeElement || document.activeElement === document.body)) focusOwed = true;
    if (focusOwed) {
      const first = field ? keyboard : controls.querySelector("button");
      if (first) {
        first.focus({ preventScroll: true });
        focusOwed = false;
      }
    }
  }
  // The page's own buttons take Enter and Space; the game's keys must not see them as well.
  // Tab is the page's, to go from button to button.
  window.addEventListener("keydown", (event) => {
    if (event.key === "Tab" || (controls.contains(event.target) && (event.key === "Enter" || event.key === " ")))
      event.stopPropagation();
  }, { capture: true });
  // Only a player who goes by Tab is followed from screen to screen: one who taps (and typed a
  // name on the phone's keyboard) sees no ring on the next screen.
  window.addEventListener("pointerdown", () => { focusOwed = tabbing = false; }, { capture: true });
  window.addEventListener("keydown", (event) => { if (event.key === "Tab") tabbing = true; }, { capture: true });
  // A button takes Enter at its keypress (which the game's typing would otherwise take) and
  // Space at its keyup.
  for (const kind of ["keypress", "keyup"])
    window.addEventListener(kind, (event) => {
      if (controls.contains(event.target) && (event.key === "Enter" || event.key === " ")) event.stopPropagation();
    }, { capture: true });
  // Reached by Tab, the name box gives the game's field the typing.
  keyboard.addEventListener("focus", () => {
    if (Module.calledRun && !typing()) Module.ccall("xmarks_press", "number", ["string"], ["NameField"]);
  });

  // The audio context starts suspended until the player does something on the page.
  function unlockSound() {
    const context = Module.SDL2 && Module.SDL2.audioContext;
    if (context && context.state === "suspended") context.resume();
  }
  for (const kind of ["pointerdown", "touchend", "keydown"])
    window.addEventListener(kind, unlockSound, { capture: true, passive: true });

  // The phone's keyboard comes only for a focused text field, and only in answer to a tap:
  // a tap on the game's name field focuses the hidden field, whose typing goes to the game.
  const typing = () => Module.calledRun && call("xmarks_typing", "number") === 1;
  function onNameField(x, y) {
    if (!Module.calledRun || !window.xmarks) return false;
    return window.xmarks.buttons().some((b) => b.name === "NameField" && b.shown &&
      Math.abs(x - b.x) <= b.width / 2 && Math.abs(y - b.y) <= b.height / 2);
  }
  // A tap is the game's alone: no mouse events made up after it (they would press a
  // button twice), no double-tap zoom.
  canvas.addEventListener("touchstart", (event) => event.preventDefault(), { passive: false });
  canvas.addEventListener("touchend", (event) => {
    const touch = event.changedTouches[0];
    if (touch && onNameField(touch.clientX, touch.clientY)) keyboard.focus({ preventScroll: true });
  });
  canvas.addEventListener("mouseup", (event) => {
    if (onNameField(event.clientX, event.clientY)) keyboard.focus({ preventScroll: true });
  });

  // The field always holds a few characters, so that rubbing out on an empty name still
  // reaches it as an edit.
  const kept = "\u00a0\u00a0";
  keyboard.value = kept;
  function takeTyping() {
    const value = keyboard.value;
    if (value.startsWith(kept)) {
      if (value.length > kept.length) send("xmarks_type", value.slice(kept.length));
    } else {
      for (let i = value.length; i < kept.length; ++i) send("xmarks_key", "Backspace");
    }
    keyboard.value = kept;
  }
  keyboard.addEventListener("input", (event) => { if (!event.isComposing) takeTyping(); });
  keyboard.addEventListener("compositionend", takeTyping);
  // Keys typed here are the name's alone: the game's own keyboard handling must not see
  // them as well.
  const keys = { Backspace: "Backspace", Enter: "Return", Escape: "Escape" };
  keyboard.addEventListener("keydown", (event) => {
    event.stopPropagation();
    if (event.isComposing || !(event.key in keys)) return;
    event.preventDefault();
    if (event.key !== "Backspace" || keyboard.value === kept) send("xmarks_key", keys[event.key]);
    if (event.key !== "Backspace") keyboard.blur();
  });
  keyboard.addEventListener("keyup", (event) => event.stopPropagation());
  keyboard.addEventListener("keypress", (event) => event.stopPropagation());
  // Once the game has left the field (the name confirmed, another screen), the keyboard goes.
  setInterval(() => {
    if (document.activeElement === keyboard && !typing()) keyboard.blur();
  }, 250);

  // The worker keeps one build for visits without a network. When it keeps a build other than
  // this page's (a new one was put on the server), the game says so on its home screen; a tap
  // there, or the next start, runs it. A class may play for an hour, so the server is asked
  // for a new worker now and then, and whenever the page comes back into sight.
  if ("serviceWorker" in navigator && window.isSecureContext) {
    const build = document.querySelector('meta[name="xmarks-build"]')?.content;
    const workers = navigator.serviceWorker;
    const askBuild = () => workers.controller?.postMessage("build?");
    workers.addEventListener("message", (event) => {
      if (event.data?.build && event.data.build !== build) Module.xmarksUpdateReady = true;
    });
    workers.addEventListener("controllerchange", askBuild);
    askBuild();
    window.addEventListener("load", () => workers.register("sw.js").then((registration) => {
      const check = () => registration.update().catch(() => {});
      setInterval(check, 15 * 60 * 1000);
      document.addEventListener("visibilitychange", () => { if (document.visibilityState === "visible") check(); });
    }).catch(() => {}));
  }

  const script = document.createElement("script");
  script.src = "@GAME_SCRIPT@";
  script.onerror = () => refuse("X Marks could not be loaded; check the connection and try again.");
  document.body.appendChild(script);
})();
