// Runs inside the window's page (vexlor --test-script) and reports on the console, which test
// runs copy to standard output as "SMOKE <tag> <json>" lines for smoke.sh to read. It talks to the
// host exactly as the page does: through the message handler, with the run's key.
(() => {
  const log = (tag, value) => console.log(`SMOKE ${tag} ${JSON.stringify(value ?? null)}`);
  const handler = window.webkit.messageHandlers.vexlor;
  const send = (key, cmd, args) => handler.postMessage({ key, cmd, args });
  const invoke = (cmd, args = {}) => send(window.__vexlor.key, cmd, args);
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  async function until(test, what, ms = 15000) {
    for (const end = Date.now() + ms; Date.now() < end; await sleep(50)) {
      const value = test();
      if (value) return value;
    }
    throw new Error(`timed out waiting for ${what}`);
  }

  // Host events as the page's own bridge receives them.
  const events = [];
  // The page's transport sets deliver when its module runs (before or after this script); keep
  // our tap in front of it.
  let pageDeliver = window.__vexlor.deliver ?? null;
  Object.defineProperty(window.__vexlor, "deliver", {
    get: () => (name, payload) => {
      events.push([name, payload]);
      if (pageDeliver) pageDeliver(name, payload);
    },
    set: (fn) => {
      pageDeliver = fn;
    },
  });

  // The session part: a real process in a real terminal, through the bridge.
  async function runSession() {
    const spawned = await invoke("pty_spawn", {
      id: "smoke-1",
      program: "smoke-agent",
      args: [],
      cwd: "/",
      cols: 80,
      rows: 24,
    }).then(
      (answer) => answer,
      (error) => ({ err: String(error) }),
    );
    if (spawned && spawned.err) throw new Error(`pty_spawn: ${spawned.err}`);
    const text = () =>
      events
        .filter(([name, p]) => name === "pty-data" && p.id === "smoke-1")
        .map(([, p]) => p.data)
        .join("");
    await until(() => text().includes("smoke-agent running"), "the session's first output");
    log("session", "running");
    // smoke.sh lets the agent go on once it has looked at the window.
    await until(() => text().includes("smoke-agent go"), "the go-ahead", 60000);
    return "ran";
  }

  (async () => {
    try {
      const stored = localStorage.getItem("vexlor.smoke");
      const run = { kept: 2, restart: 3 }[stored] ?? 1;
      log("run", run);
      if (run === 2) {
        // Local storage outlived the first run's process; now the program starts itself anew.
        log("storage", stored);
        localStorage.setItem("vexlor.smoke", "restart");
        log("restart", await invoke("process.restart"));
        return;
      }
      if (run === 3) {
        localStorage.removeItem("vexlor.smoke");
        await invoke("window.close");
        return;
      }
      localStorage.setItem("vexlor.smoke", "kept");

      log("location", location.href);
      log("app_info", await invoke("app_info"));
      log("is_maximized", await invoke("window.is_maximized"));
      log("outside_list", await invoke("process.exit"));
      log("wrong_key", await send("not-the-key", "app_info", {}));
      log("file_link", await invoke("opener.open_url", { url: "file:///etc/passwd" }));
      log("bad_args", await invoke("dialog.open", { directory: true }));

      // The page's own transport reached the host: the status bar shows the real app_info.
      log(
        "status_bar",
        await until(() => {
          const text = document.querySelector(".statusbar-version")?.textContent;
          return text && text !== "browser preview" ? text : null;
        }, "the status bar"),
      );

      // A target=_blank link goes to the default browser; the page stays.
      const link = document.createElement("a");
      link.href = "https://example.com/smoke-blank";
      link.target = "_blank";
      link.textContent = "external";
      document.body.append(link);
      link.click();
      // So does a link clicked with Ctrl held: smoke.sh clicks it at the page's top left corner.
      const ctrl = document.createElement("a");
      ctrl.href = "https://example.com/smoke-ctrl";
      ctrl.textContent = "ctrl";
      ctrl.style.cssText = "position:fixed;left:0;top:0;width:200px;height:100px;display:block;z-index:99999";
      document.body.append(ctrl);
      // A plain link away from the app is refused: the page stays.
      const away = document.createElement("a");
      away.href = "https://example.com/smoke-away";
      document.body.append(away);
      away.click();
      await sleep(300);
      log("still_home", location.href);

      // smoke.sh presses on the page and moves the pointer: a native move of the window.
      const pressed = new Promise((resolve) => {
        const onPress = (event) => {
          if (event.target === ctrl) return;
          document.removeEventListener("mousedown", onPress);
          resolve(invoke("window.start_dragging"));
        };
        document.addEventListener("mousedown", onPress);
      });
      log("ready", true);
      log("drag", await pressed);
      // The page's confirm is a native message box: Return is OK, Escape cancels.
      log("confirm_ok", await window.confirm("Proceed?"));
      log("confirm_cancel", await window.confirm("Again?"));
      // The folder dialog opens at the deepest existing folder of its default path.
      const folder = { title: "Smoke folder", default_path: "/usr/share/no-such-folder/child", directory: true };
      log("folder_cancel", await invoke("dialog.open", folder));
      log("folder_chosen", await invoke("dialog.open", folder));

      const session = await runSession();
      log("session_result", session);
      if (session === "ran") await invoke("window.close");
    } catch (error) {
      log("error", String(error && error.message ? error.message : error));
    }
  })();
})();
