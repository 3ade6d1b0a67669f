// Runs inside the window's page for smoke.sh's check of the terminal keys (vexlor --test-script):
// opens the resumed agent's terminal, then reports on the console where its screen is drawn and
// whether the find bar is open, each time that changes. The keys come from smoke.sh, through the
// X server, as a user's would; what they did, smoke.sh reads from the agent and the clipboard, so
// nothing here depends on which renderer draws the terminal.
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

  (async () => {
    try {
      // The terminal pane's second tab shows the selected agent's terminal.
      const tab = await until(
        () => document.querySelectorAll("[aria-label='Terminal views'] [role=tab]")[1],
        "the terminal pane",
      );
      tab.click();
      let last = {};
      const watch = () => {
        const screen = document.querySelector(".term-host .xterm-screen")?.getBoundingClientRect();
        const now = {
          // The cells' area in the page's coordinates, which are the window's.
          screen: screen && screen.width > 0 ? [screen.x, screen.y, screen.width, screen.height].map(Math.round) : null,
          find: document.querySelector("[role=search][aria-label='Find in terminal']") !== null,
        };
        for (const key of Object.keys(now))
          if (JSON.stringify(now[key]) !== JSON.stringify(last[key])) log(key, now[key]);
        last = now;
      };
      watch();
      setInterval(watch, 50);
    } catch (error) {
      log("error", String(error && error.message ? error.message : error));
    }
  })();
})();
