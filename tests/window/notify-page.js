// Runs inside the window's page (vexlor --test-script): asks for a desktop notification and reports
// the click the window sends back, as "NOTIFY <json>" and "CLICKED <json>" lines on the console.
(() => {
  const handler = window.webkit.messageHandlers.vexlor;
  const invoke = (cmd, args = {}) => handler.postMessage({ key: window.__vexlor.key, cmd, args });
  let pageDeliver = window.__vexlor.deliver ?? null;
  Object.defineProperty(window.__vexlor, "deliver", {
    get: () => (name, payload) => {
      if (name === "notification-clicked") console.log(`CLICKED ${JSON.stringify(payload)}`);
      if (pageDeliver) pageDeliver(name, payload);
    },
    set: (fn) => {
      pageDeliver = fn;
    },
  });
  setTimeout(async () => {
    const bad = await invoke("notify.show", { title: "t", body: "b", agent: "" });
    console.log(`REFUSED ${JSON.stringify(bad)}`);
    const shown = await invoke("notify.show", {
      title: "claude-code#1 needs you",
      body: "Allow edit?",
      agent: "agent-7",
    });
    console.log(`NOTIFY ${JSON.stringify(shown)}`);
  }, 2000);
})();
