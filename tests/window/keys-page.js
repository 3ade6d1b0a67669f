// Runs inside the window's page for smoke.sh's check of the terminal keys (vexlor --test-script):
// opens the resumed agent's terminal, says where a word of its output is drawn, then reports on the
// console each change of what the keys act on: the selection, the find bar and the font size. The
// keys themselves come from smoke.sh, through the X server, as a user's would.
(() => {
  const log = (tag, value) => console.log(`SMOKE ${tag} ${JSON.stringify(value ?? null)}`);
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  async function until(test, what, ms = 30000) {
    for (const end = Date.now() + ms; Date.now() < end; await sleep(50)) {
      const value = test();
      if (value) return value;
    }
    throw new Error(`timed out waiting for ${what}`);
  }

  // The middle of `word` as the terminal drew it, in the page's coordinates (the window's).
  function middleOf(rows, word) {
    for (const row of rows.children) {
      const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
      while (walker.nextNode()) {
        const node = walker.currentNode;
        const at = node.data.replace(/\u00a0/g, " ").indexOf(word);
        if (at < 0) continue;
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + word.length);
        const box = range.getBoundingClientRect();
        return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
      }
    }
    return null;
  }

  (async () => {
    try {
      // The terminal pane's second tab shows the selected agent's terminal.
      const tab = await until(
        () => document.querySelectorAll("[aria-label='Terminal views'] [role=tab]")[1],
        "the terminal pane",
      );
      tab.click();
      const rows = await until(() => document.querySelector(".term-host .xterm-rows"), "the agent's terminal");
      await until(() => rows.textContent.includes("keys-agent ready"), "the agent's prompt");
      const word = await until(() => middleOf(rows, "COPY-ME-4711"), "the word to select");
      let last = {};
      const watch = () => {
        const shown = document.querySelector(".term-host .xterm-rows");
        const now = {
          selection: document.querySelector(".term-host .xterm-selection div") !== null,
          find: document.querySelector("[role=search][aria-label='Find in terminal']") !== null,
          font: shown ? getComputedStyle(shown).fontSize : "",
        };
        for (const key of Object.keys(now)) if (now[key] !== last[key]) log(key, now[key]);
        last = now;
      };
      watch();
      setInterval(watch, 50);
      log("keys-ready", word);
    } catch (error) {
      log("error", String(error && error.message ? error.message : error));
    }
  })();
})();
