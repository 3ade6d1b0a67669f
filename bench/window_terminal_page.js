// Loaded with --test-script by window_terminal_flood.sh: opens the resumed agent's terminal and,
// once it is drawn, says which of xterm.js's renderers draws it.
(() => {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  (async () => {
    for (let tries = 0; tries < 600; tries++, await sleep(50)) {
      const tab = document.querySelectorAll("[aria-label='Terminal views'] [role=tab]")[1];
      if (!tab) continue;
      tab.click();
      break;
    }
    for (let tries = 0; tries < 600; tries++, await sleep(50)) {
      const screen = document.querySelector(".term-host .xterm-screen");
      if (!screen || screen.getBoundingClientRect().width === 0) continue;
      // Let the terminal fit itself to its pane first.
      await sleep(1000);
      const dom = document.querySelector(".term-host .xterm-rows") !== null;
      console.log(`BENCH terminal ${dom ? "dom" : "webgl"}`);
      return;
    }
  })();
})();
