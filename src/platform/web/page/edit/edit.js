// The level editor: a teacher draws a level on the board, the game's own check (in a worker,
// worker.js) says after every change whether it can be won and draws the way, and the pack of
// levels drawn is shared as codes, a link, its QR code and a level file, or given to a class.
// Everything in progress is kept in this browser's storage after every change.
"use strict";

(function () {
  const $ = (id) => document.getElementById(id);
  const KEPT = "xmarks-editor";
  const CELLS = 64;
  const START_TOOL = "start", CHEST_TOOL = "chest";
  // A key for each tile a teacher paints most, and the start and the chest.
  const KEYS = { f: 0, w: 1, b: 3, h: 15, k: 16, d: 17, 1: 18, 2: 19, 3: 20, 4: 21, c: 26, z: 27, y: 28, t: 31,
                 s: START_TOOL, x: CHEST_TOOL };
  const DIRECTIONS = ["Up", "Down", "Left", "Right"];

  // ---- The levels, as level files hold them --------------------------------------------------

  function blankLevel() {
    return {
      map: new Array(CELLS).fill(0), startPoint: 56, endPoint: 7, steps: [1, 1, 1, 1], showArrows: true,
      buttonDisplay: { showAll: true, showUpDown: false, showLeftRight: false }, showChestBox: true,
    };
  }

  // What a stored or read level must look like to be drawn; anything else is a blank level.
  function drawable(level) {
    const whole = (n, lo, hi) => Number.isInteger(n) && n >= lo && n <= hi;
    return level && Array.isArray(level.map) && level.map.length === CELLS && level.map.every((c) => whole(c, 0, 31)) &&
      whole(level.startPoint, 0, 63) && whole(level.endPoint, 0, 63) && Array.isArray(level.steps) &&
      level.steps.length === 4 && level.steps.every((s) => whole(s, 1, 7)) && level.buttonDisplay &&
      typeof level.buttonDisplay.showAll === "boolean";
  }

  function restore() {
    try {
      const kept = JSON.parse(localStorage.getItem(KEPT) || "null");
      if (kept && Array.isArray(kept.levels) && kept.levels.length > 0 && kept.levels.every(drawable))
        return { title: String(kept.title || ""), levels: kept.levels, selected: Math.min(kept.selected | 0, kept.levels.length - 1) };
    } catch (e) { /* a store another page wrote: start afresh */ }
    return { title: "", levels: [blankLevel()], selected: 0 };
  }

  let pack = restore();
  const level = () => pack.levels[pack.selected];

  function keep() {
    try {
      localStorage.setItem(KEPT, JSON.stringify(pack));
    } catch (e) {
      say($("problem"), "This browser would not keep the levels: " + e.message);
    }
  }

  // ---- Undo and redo: the whole pack before each change ---------------------------------------

  const undone = [], redone = [];
  function change(edit) {
    // What the line said was of the last thing done; a new change is another.
    say($("problem"), "");
    undone.push(JSON.stringify(pack));
    if (undone.length > 300) undone.shift();
    redone.length = 0;
    edit();
    changed();
  }
  function undo() {
    if (!undone.length) return;
    redone.push(JSON.stringify(pack));
    pack = JSON.parse(undone.pop());
    changed();
  }
  function redo() {
    if (!redone.length) return;
    undone.push(JSON.stringify(pack));
    pack = JSON.parse(redone.pop());
    changed();
  }

  // ---- The worker ------------------------------------------------------------------------------

  let worker = null, nextId = 1, busySince = 0;
  const calls = new Map();  // id -> resolve
  function startWorker() {
    if (worker) worker.terminate();
    for (const resolve of calls.values()) resolve({ error: "stopped" });
    calls.clear();
    worker = new Worker("@WORKER_SCRIPT@");
    worker.onmessage = (event) => {
      const resolve = calls.get(event.data.id);
      calls.delete(event.data.id);
      if (!calls.size) busySince = 0;
      if (resolve) resolve(JSON.parse(event.data.answer));
    };
    worker.onerror = () => say($("problem"), "The level check could not start in this browser.");
  }
  function ask(name, argument) {
    return new Promise((resolve) => {
      const id = nextId++;
      calls.set(id, resolve);
      if (!busySince) busySince = performance.now();
      worker.postMessage({ id, name, argument: typeof argument === "string" ? argument : JSON.stringify(argument) });
    });
  }

  // The check of each level, by what it holds: a level drawn back to an earlier form is known.
  const checks = new Map();
  let checking = null;  // the key of the level in the worker now
  const keyOf = (l) => JSON.stringify(l);

  function checkSoon() {
    const wanted = [level(), ...pack.levels].map(keyOf).find((k) => !checks.has(k));
    if (!wanted || wanted === checking) return;
    // A search that has run long on a level no longer drawn gives way to the one drawn now.
    if (checking !== null) {
      if (performance.now() - busySince < 1500 || pack.levels.some((l) => keyOf(l) === checking)) return;
      startWorker();
    }
    checking = wanted;
    ask("check", wanted).then((answer) => {
      if (answer.error !== "stopped") checks.set(wanted, answer.error ? { state: "invalid", text: answer.error, cell: -1 } : answer);
      if (checking === wanted) checking = null;
      showChecks();
      checkSoon();
    });
  }
  setInterval(checkSoon, 500);

  // ---- Drawing the editor ----------------------------------------------------------------------

  let tiles = [];  // the palette, from the game
  let tool = 1;
  let cursor = 0;
  const tileOf = (code) => tiles.find((t) => t.code === code);
  const picture = (code) => (tileOf(code) ? tileOf(code).picture + ".svg" : "tile/empty.svg");
  const cellName = (cell) => `Row ${Math.floor(cell / 8) + 1}, column ${(cell % 8) + 1}`;

  function say(element, words) {
    if (element.textContent !== words) element.textContent = words;
  }

  const board = $("board");
  const cells = [];
  for (let cell = 0; cell < CELLS; ++cell) {
    const button = document.createElement("button");
    button.type = "button";
    button.dataset.cell = String(cell);
    button.tabIndex = cell === cursor ? 0 : -1;
    const floor = document.createElement("img");
    floor.alt = "";
    button.appendChild(floor);
    cells.push(button);
    board.appendChild(button);
  }

  function drawBoard() {
    const l = level();
    const answer = checks.get(keyOf(l));
    for (let cell = 0; cell < CELLS; ++cell) {
      const button = cells[cell];
      const code = l.map[cell];
      const tile = button.firstChild;
      const src = picture(code);
      if (tile.getAttribute("src") !== src) tile.setAttribute("src", src);
      while (button.childNodes.length > 1) button.lastChild.remove();
      const words = [tileOf(code) ? tileOf(code).name : "Floor"];
      for (const [at, file, name, extra] of [[l.startPoint, "piece.svg", "the start", ""],
        [l.endPoint, "chest.svg", l.showChestBox ? "the chest" : "the chest, hidden", l.showChestBox ? "" : " hidden-chest"]]) {
        if (at !== cell) continue;
        const img = document.createElement("img");
        img.alt = "";
        img.className = "thing" + extra;
        img.src = file;
        button.appendChild(img);
        words.push(name);
      }
      const marked = answer && answer.state !== "winnable" && answer.cell === cell;
      button.classList.toggle("marked", !!marked);
      if (marked) words.push("marked: " + answer.why);
      const label = `${cellName(cell)}: ${words.join(", ")}`;
      if (button.getAttribute("aria-label") !== label) button.setAttribute("aria-label", label);
      button.tabIndex = cell === cursor ? 0 : -1;
    }
    drawWay(answer);
  }

  // The way the game's solver found, from the start through each place the piece rests.
  function drawWay(answer) {
    const svg = $("way");
    svg.replaceChildren();
    if (!answer || answer.state !== "winnable") return;
    const l = level();
    // In the picture's units a cell is one, the board from 0 to 8; a way off the board is drawn
    // to the edge of the room around it.
    const at = (column, row) => [Math.max(-0.9, Math.min(8.9, column + 0.5)), Math.max(-0.9, Math.min(8.9, row + 0.5))];
    const points = [at(l.startPoint % 8, Math.floor(l.startPoint / 8)), ...answer.way.map(([c, r]) => at(c, r))];
    const ns = "http://www.w3.org/2000/svg";
    const line = document.createElementNS(ns, "polyline");
    line.setAttribute("points", points.map((p) => p.join(",")).join(" "));
    line.setAttribute("fill", "none");
    line.setAttribute("stroke", "#ffd23f");
    line.setAttribute("stroke-width", "0.12");
    line.setAttribute("stroke-linejoin", "round");
    line.setAttribute("stroke-dasharray", "0.3 0.15");
    svg.appendChild(line);
    points.slice(1).forEach(([x, y], i) => {
      const dot = document.createElementNS(ns, "circle");
      dot.setAttribute("cx", x);
      dot.setAttribute("cy", y);
      dot.setAttribute("r", "0.2");
      dot.setAttribute("fill", "#ffd23f");
      svg.appendChild(dot);
      const number = document.createElementNS(ns, "text");
      number.setAttribute("x", x);
      number.setAttribute("y", y + 0.09);
      number.setAttribute("font-size", "0.26");
      number.setAttribute("text-anchor", "middle");
      number.setAttribute("fill", "#17222c");
      number.textContent = String(i + 1);
      svg.appendChild(number);
    });
  }

  function verdictOf(answer) {
    if (!answer) return { words: "Solving…", good: null };
    if (answer.state === "winnable") {
      const n = answer.presses.length;
      const way = [...answer.presses].map((p) => DIRECTIONS["UDLR".indexOf(p)]).join(", ");
      return { words: `Winnable in ${n} press${n === 1 ? "" : "es"}: ${way}`, good: true };
    }
    if (answer.state === "unwinnable") return { words: "Cannot be won: " + answer.text, good: false };
    return { words: "Cannot be played: " + answer.text, good: false };
  }

  function showChecks() {
    const answer = checks.get(keyOf(level()));
    const verdict = verdictOf(answer);
    say($("verdict"), verdict.words);
    $("verdict").className = verdict.good === null ? "" : verdict.good ? "good" : "bad";
    drawBoard();
    drawPack();
    drawShare();
  }

  function drawPalette() {
    const palette = $("palette"), walls = $("walls");
    palette.replaceChildren();
    walls.replaceChildren();
    const keyFor = (what) => Object.keys(KEYS).find((k) => KEYS[k] === what);
    const add = (into, what, src, name, does, compact) => {
      const button = document.createElement("button");
      button.type = "button";
      button.dataset.tool = String(what);
      button.setAttribute("aria-pressed", String(tool === what));
      const img = document.createElement("img");
      img.alt = "";
      img.src = src;
      button.appendChild(img);
      const key = keyFor(what);
      if (compact) {
        button.setAttribute("aria-label", `${name}${key ? ", key " + key.toUpperCase() : ""}`);
      } else {
        const text = document.createElement("span");
        text.textContent = name;
        button.appendChild(text);
        const kbd = document.createElement("kbd");
        kbd.textContent = key ? key.toUpperCase() : "";
        kbd.setAttribute("aria-label", key ? "key " + key.toUpperCase() : "");
        button.appendChild(kbd);
      }
      button.title = `${name}: ${does}`;
      button.addEventListener("click", () => pick(what));
      into.appendChild(button);
    };
    add(palette, START_TOOL, "piece.svg", "Start", "Where the piece stands as the level begins.");
    add(palette, CHEST_TOOL, "chest.svg", "Chest", "Where the piece must end: x is then the number on the right.");
    for (const t of tiles) {
      if (t.name === "Wall") add(walls, t.code, t.picture + ".svg", t.code === 1 ? "Wall" : `Wall, look ${t.code}`, t.does, true);
      else add(palette, t.code, t.picture + ".svg", t.name, t.does);
    }
  }

  function pick(what) {
    tool = what;
    for (const b of document.querySelectorAll("[data-tool]")) b.setAttribute("aria-pressed", String(b.dataset.tool === String(what)));
  }

  function drawPack() {
    const list = $("levels");
    list.replaceChildren();
    pack.levels.forEach((l, i) => {
      const item = document.createElement("li");
      const button = document.createElement("button");
      button.type = "button";
      button.className = "level";
      const answer = checks.get(keyOf(l));
      const state = !answer ? "solving" : answer.state === "winnable" ? `winnable in ${answer.presses.length}` : "cannot be won";
      button.textContent = `Level ${i + 1}: ${state}`;
      button.setAttribute("aria-current", String(i === pack.selected));
      if (i === pack.selected) button.style.borderColor = "#ffd23f";
      button.addEventListener("click", () => {
        pack.selected = i;
        keep();
        refresh();
      });
      item.appendChild(button);
      list.appendChild(item);
    });
    say($("level-number"), String(pack.selected + 1));
    if ($("title").value !== pack.title) $("title").value = pack.title;
    $("undo").disabled = !undone.length;
    $("redo").disabled = !redone.length;
    $("earlier").disabled = pack.selected === 0;
    $("later").disabled = pack.selected === pack.levels.length - 1;
    $("remove").disabled = pack.levels.length === 1;
  }

  function drawSettings() {
    const l = level();
    ["up", "down", "left", "right"].forEach((d, i) => {
      const input = $("step-" + d);
      if (document.activeElement !== input) input.value = String(l.steps[i]);
    });
    const shown = l.buttonDisplay.showAll ? "all" : l.buttonDisplay.showUpDown ? "updown" : "leftright";
    for (const radio of document.querySelectorAll('input[name="shown"]')) radio.checked = radio.value === shown;
    $("arrows").checked = l.showArrows;
    $("chest-shown").checked = l.showChestBox;
  }

  // ---- Sharing ---------------------------------------------------------------------------------

  const gameAddress = () => new URL("../", location.href);
  function linkTo(codes) {
    const url = gameAddress();
    url.search = "?levels=" + codes.join(",") + (pack.title.trim() ? "&title=" + encodeURIComponent(pack.title.trim()) : "");
    return url.href;
  }

  let qrFor = null;
  function drawShare() {
    const codes = [], leftOut = [];
    let unknown = false;
    pack.levels.forEach((l, i) => {
      const answer = checks.get(keyOf(l));
      if (!answer) unknown = true;
      else if (answer.state === "winnable") codes.push(answer.code);
      else leftOut.push(i + 1);
    });
    say($("left-out"), unknown ? "Some levels are still being solved." : leftOut.length
      ? `Left out, as they cannot be won: level${leftOut.length > 1 ? "s" : ""} ${leftOut.join(", ")}.` : "");
    $("codes").value = codes.join(",\n");
    const link = codes.length ? linkTo(codes) : "";
    const a = $("link");
    a.href = link || gameAddress().href;
    a.textContent = link ? "The link to these levels" : "No level can be won yet";
    const current = checks.get(keyOf(level()));
    $("play").href = current && current.state === "winnable" ? linkTo([current.code]) : gameAddress().href;
    $("play").setAttribute("aria-disabled", String(!(current && current.state === "winnable")));
    $("copy-link").disabled = !link;
    if (link !== qrFor) {
      qrFor = link;
      if (!link) {
        $("qr").replaceChildren();
      } else {
        ask("qr", link).then((answer) => {
          // A worker restarted under it is asked again at the next drawing.
          if (answer.error === "stopped" && qrFor === link) qrFor = null;
          if (qrFor !== link || !answer.svg) return;
          const svg = new DOMParser().parseFromString(answer.svg, "image/svg+xml").documentElement;
          svg.setAttribute("aria-hidden", "true");
          $("qr").replaceChildren(document.importNode(svg, true));
        });
      }
    }
    drawDownload(codes.length > 0);
  }

  let downloadFor = null, downloadUrl = null;
  function drawDownload(any) {
    const wanted = pack.levels.filter((l) => (checks.get(keyOf(l)) || {}).state === "winnable");
    const key = JSON.stringify([pack.title.trim(), wanted]);
    const a = $("download");
    a.download = (pack.title.trim() || "levels").replace(/[^\p{L}\p{N} _-]+/gu, "").trim().replace(/\s+/g, "-") + ".json";
    if (!any) {
      a.removeAttribute("href");
      downloadFor = null;
      return;
    }
    if (key === downloadFor) return;
    downloadFor = key;
    ask("file", { title: pack.title.trim(), levels: wanted }).then((answer) => {
      if (answer.error === "stopped" && downloadFor === key) downloadFor = null;
      if (downloadFor !== key || !answer.file) return;
      if (downloadUrl) URL.revokeObjectURL(downloadUrl);
      downloadUrl = URL.createObjectURL(new Blob([answer.file], { type: "application/json" }));
      a.href = downloadUrl;
    });
  }

  // ---- Reading levels in, and a class --------------------------------------------------------

  const MAX_FILE_BYTES = 4 << 20;
  function addRead(answer) {
    if (answer.error) {
      say($("problem"), answer.error);
      return;
    }
    if (!answer.levels.length) {
      say($("problem"), "There are no levels in it.");
      return;
    }
    say($("problem"), "");
    change(() => {
      const first = pack.levels.length;
      pack.levels.push(...answer.levels);
      if (!pack.title && answer.title) pack.title = answer.title;
      pack.selected = first;
    });
  }

  async function attach() {
    const code = $("class-code").value.trim();
    const said = $("class-said");
    if (!/^[A-Za-z0-9]{6,8}$/.test(code)) {
      say(said, "A class code is 6 to 8 letters and digits.");
      return;
    }
    const codes = pack.levels.map((l) => checks.get(keyOf(l))).filter((a) => a && a.state === "winnable").map((a) => a.code);
    if (!codes.length) {
      say(said, "No level of the pack can be won yet.");
      return;
    }
    const title = pack.title.trim() || "Levels";
    say(said, "Sending…");
    let response;
    try {
      response = await fetch(new URL(`/c/${encodeURIComponent(code)}/pack`, location.href), {
        method: "PUT", headers: { "Content-Type": "application/json" }, credentials: "same-origin",
        body: JSON.stringify({ title, levels: codes }),
      });
    } catch (e) {
      say(said, "The class service could not be reached.");
      return;
    }
    const text = await response.text();
    if (response.ok) {
      say(said, `Class ${code} now plays "${title}", ${codes.length} level${codes.length > 1 ? "s" : ""}: its children's link opens them.`);
    } else if (response.status === 401) {
      say(said, "Sign in as a teacher of this class first (at /sign-in), then give the levels again.");
    } else if (response.status === 403) {
      say(said, "Only a teacher of this class can give it levels.");
    } else if (response.status === 404) {
      say(said, `No class has the code ${code} on this service.`);
    } else {
      let line = text;
      try { line = JSON.parse(text).error || text; } catch (e) { /* a line of text */ }
      say(said, `The class service said: ${line}`.slice(0, 300));
    }
  }

  // ---- Painting --------------------------------------------------------------------------------

  function paint(cell, what) {
    const l = level();
    if (what === START_TOOL) l.startPoint = cell;
    else if (what === CHEST_TOOL) l.endPoint = cell;
    else l.map[cell] = what;
  }
  const paints = (cell, what) => {
    const l = level();
    return what === START_TOOL ? l.startPoint !== cell : what === CHEST_TOOL ? l.endPoint !== cell : l.map[cell] !== what;
  };

  let stroke = null;  // the pack before a drag began, and whether it painted anything
  const cellAt = (x, y) => {
    const element = document.elementFromPoint(x, y);
    const cell = element && element.closest ? element.closest("#board > button") : null;
    return cell ? Number(cell.dataset.cell) : -1;
  };
  board.addEventListener("pointerdown", (event) => {
    const cell = cellAt(event.clientX, event.clientY);
    if (cell < 0) return;
    event.preventDefault();
    cursor = cell;
    cells[cell].focus({ preventScroll: true });
    stroke = { before: JSON.stringify(pack), painted: false };
    strokeTo(cell);
  });
  function strokeTo(cell) {
    if (!stroke || cell < 0 || !paints(cell, tool)) return;
    paint(cell, tool);
    stroke.painted = true;
    drawBoard();
  }
  window.addEventListener("pointermove", (event) => {
    if (stroke && typeof tool === "number") strokeTo(cellAt(event.clientX, event.clientY));
  });
  const endStroke = () => {
    if (!stroke) return;
    const { before, painted } = stroke;
    stroke = null;
    if (!painted) return;
    undone.push(before);
    redone.length = 0;
    changed();
  };
  window.addEventListener("pointerup", endStroke);
  window.addEventListener("pointercancel", endStroke);

  // The cell with the focus is where keys paint, however the focus came there.
  board.addEventListener("focusin", (event) => {
    const at = event.target.dataset ? Number(event.target.dataset.cell) : NaN;
    if (Number.isInteger(at) && at !== cursor) {
      cursor = at;
      for (const button of cells) button.tabIndex = Number(button.dataset.cell) === cursor ? 0 : -1;
    }
  });
  board.addEventListener("keydown", (event) => {
    const moves = { ArrowUp: -8, ArrowDown: 8, ArrowLeft: -1, ArrowRight: 1 };
    const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    if (key in moves) {
      event.preventDefault();
      const column = cursor % 8, row = Math.floor(cursor / 8);
      if ((key === "ArrowLeft" && column === 0) || (key === "ArrowRight" && column === 7) ||
          (key === "ArrowUp" && row === 0) || (key === "ArrowDown" && row === 7)) return;
      cursor += moves[key];
      drawBoard();
      cells[cursor].focus();
    } else if (key === " " || key === "Enter") {
      event.preventDefault();
      if (paints(cursor, tool)) change(() => paint(cursor, tool));
    } else if (key in KEYS) {
      event.preventDefault();
      pick(KEYS[key]);
      if (paints(cursor, KEYS[key])) change(() => paint(cursor, KEYS[key]));
    }
  });
  window.addEventListener("keydown", (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
    if (event.target.closest && event.target.closest("input, textarea")) return;
    const key = event.key.toLowerCase();
    if (key === "z" && !event.shiftKey) { event.preventDefault(); undo(); }
    else if (key === "y" || (key === "z" && event.shiftKey)) { event.preventDefault(); redo(); }
  });

  // ---- The controls ------------------------------------------------------------------------------

  ["up", "down", "left", "right"].forEach((d, i) => {
    $("step-" + d).addEventListener("change", (event) => {
      const n = Number(event.target.value);
      if (!Number.isInteger(n) || n < 1 || n > 7) {
        say($("problem"), `${DIRECTIONS[i]} moves 1 to 7 cells, not "${event.target.value}".`);
        event.target.value = String(level().steps[i]);
        return;
      }
      say($("problem"), "");
      if (n !== level().steps[i]) change(() => { level().steps[i] = n; });
    });
  });
  for (const radio of document.querySelectorAll('input[name="shown"]'))
    radio.addEventListener("change", () => change(() => {
      level().buttonDisplay = { showAll: radio.value === "all", showUpDown: radio.value === "updown", showLeftRight: radio.value === "leftright" };
    }));
  $("arrows").addEventListener("change", (e) => change(() => { level().showArrows = e.target.checked; }));
  $("chest-shown").addEventListener("change", (e) => change(() => { level().showChestBox = e.target.checked; }));
  $("title").addEventListener("input", (e) => {
    pack.title = e.target.value;
    keep();
    drawShare();
  });
  $("undo").addEventListener("click", undo);
  $("redo").addEventListener("click", redo);
  $("clear").addEventListener("click", () => change(() => { level().map.fill(0); }));
  $("add").addEventListener("click", () => change(() => {
    pack.levels.splice(pack.selected + 1, 0, blankLevel());
    pack.selected += 1;
  }));
  $("copy").addEventListener("click", () => change(() => {
    pack.levels.splice(pack.selected + 1, 0, JSON.parse(JSON.stringify(level())));
    pack.selected += 1;
  }));
  const move = (by) => change(() => {
    const [l] = pack.levels.splice(pack.selected, 1);
    pack.selected += by;
    pack.levels.splice(pack.selected, 0, l);
  });
  $("earlier").addEventListener("click", () => { if (pack.selected > 0) move(-1); });
  $("later").addEventListener("click", () => { if (pack.selected < pack.levels.length - 1) move(1); });
  $("remove").addEventListener("click", () => {
    if (pack.levels.length > 1) change(() => {
      pack.levels.splice(pack.selected, 1);
      pack.selected = Math.min(pack.selected, pack.levels.length - 1);
    });
  });
  $("play").addEventListener("click", (event) => {
    if ($("play").getAttribute("aria-disabled") === "true") {
      event.preventDefault();
      say($("problem"), "This level cannot be played until it can be won.");
    }
  });
  $("copy-link").addEventListener("click", () => {
    const link = $("link").href;
    (navigator.clipboard ? navigator.clipboard.writeText(link) : Promise.reject(new Error("no clipboard")))
      .then(() => say($("class-said"), "The link is copied."))
      .catch(() => say($("class-said"), "Copy the link from its text: " + link));
  });
  $("read").addEventListener("click", () => {
    const text = $("paste").value;
    if (!text.trim()) {
      say($("problem"), "Paste level codes or a level file's text first.");
      return;
    }
    ask("read", { text }).then((answer) => {
      addRead(answer);
      if (!answer.error) $("paste").value = "";
    });
  });
  $("file").addEventListener("change", async (event) => {
    const file = event.target.files[0];
    event.target.value = "";
    if (!file) return;
    if (file.size > MAX_FILE_BYTES) {
      say($("problem"), `${file.name}: ${file.size} bytes, more than a level file holds (${MAX_FILE_BYTES})`);
      return;
    }
    addRead(await ask("read", { name: file.name, text: await file.text() }));
  });
  $("attach").addEventListener("click", attach);
  // Opened at a class's own folder (/c/CODE/edit/), the editor knows the class.
  const inClass = /\/c\/([A-Za-z0-9]{6,8})\//.exec(location.pathname);
  if (inClass) $("class-code").value = inClass[1];

  // ---- Every change ------------------------------------------------------------------------------

  function refresh() {
    drawSettings();
    showChecks();
    checkSoon();
  }
  function changed() {
    keep();
    refresh();
  }

  // Another tab of the editor changed the levels: this one shows them too, so that neither
  // writes over the other's work with what it showed before.
  window.addEventListener("storage", (event) => {
    if (event.key !== KEPT) return;
    pack = restore();
    refresh();
  });

  // The game's service worker keeps the editor too, for a visit without a network.
  if ("serviceWorker" in navigator && window.isSecureContext) {
    navigator.serviceWorker.register("../sw.js").then(() => navigator.serviceWorker.ready)
      .then((registration) => registration.active && registration.active.postMessage("keep the editor"))
      .catch(() => {});
  }

  startWorker();
  ask("tiles", "").then((answer) => {
    tiles = Array.isArray(answer) ? answer : [];
    drawPalette();
    refresh();
  });
  refresh();
})();
