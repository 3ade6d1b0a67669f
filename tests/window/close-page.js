// Runs inside the window's page (vexlor --test-script) for close.sh and reports "CLOSE <tag> <json>"
// lines on the console. Three runs, told apart by local storage: 1, no agent working; 2, a page
// that hears nothing of the window system's close; 3, an agent started from the New agent dialog
// is working, and the page's own question is answered Cancel, then Close. close.sh puts the
// project folder in place of @PROJECT@.
(() => {
  const log = (tag, value) => console.log(`CLOSE ${tag} ${JSON.stringify(value ?? null)}`);
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  async function until(test, what, ms = 30000) {
    for (const end = Date.now() + ms; Date.now() < end; await sleep(50)) {
      const value = test();
      if (value) return value;
    }
    throw new Error(`timed out waiting for ${what}`);
  }
  const project = "@PROJECT@";
  const run = Number(localStorage.getItem("vexlor.close-test") ?? "0") + 1;
  localStorage.setItem("vexlor.close-test", String(run));

  let pageDeliver = window.__vexlor.deliver ?? null;
  Object.defineProperty(window.__vexlor, "deliver", {
    get: () => (name, payload) => {
      if (name === "window-close-requested") {
        log("requested", run);
        if (run === 2) return;
      }
      if (pageDeliver) pageDeliver(name, payload);
    },
    set: (fn) => {
      pageDeliver = fn;
    },
  });

  // As typing does, so that React sees the change.
  const type = (input, value) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const button = (within, text) =>
    [...within.querySelectorAll("button")].find((b) => !b.disabled && b.textContent.trim().startsWith(text));
  const dialog = (text) => [...document.querySelectorAll("[role='dialog']")].find((d) => d.textContent.includes(text));

  (async () => {
    try {
      log("run", run);
      await until(() => document.querySelector(".winctl"), "the window controls");
      if (run < 3) {
        log("ready", run);
        return;
      }
      const chooser = await until(() => document.querySelector(".chooser-card"), "the project chooser");
      type(chooser.querySelector("input"), project);
      (await until(() => button(chooser, "Open "), "Open")).click();
      const agents = await until(() => document.querySelector("section[aria-label='Agent swarm']"), "the agents");
      (await until(() => button(agents, "new agent"), "new agent")).click();
      const form = await until(() => dialog("New agent"), "the New agent dialog");
      const claude = () =>
        [...form.querySelectorAll("[role='radio']")].find((r) => !r.disabled && r.textContent.includes("Claude Code"));
      (await until(claude, "Claude Code among the detected CLIs")).click();
      type(form.querySelector("#new-agent-folder"), project);
      (await until(() => button(form, "Start "), "Start")).click();
      await until(() => !dialog("New agent"), "the New agent dialog to close");
      log("ready", run);

      const question = "1 agent is working. Close anyway?";
      const asked = await until(() => dialog(question), "the question", 60000);
      log("asked", question);
      // Longer than the host waits for a page that says nothing.
      await sleep(3000);
      log("still_open", true);
      button(asked, "Cancel").click();
      await until(() => !dialog(question), "the question to go");
      log("cancelled", true);
      const again = await until(() => dialog(question), "the question again", 60000);
      log("asked_again", question);
      button(again, "Close").click();
    } catch (error) {
      log("error", String(error && error.message ? error.message : error));
    }
  })();
})();
