// Loaded with --test-script by window_startup.sh: reports when a call from the page has reached
// the host and come back.
window.webkit.messageHandlers.vexlor
  .postMessage({ key: window.__vexlor.key, cmd: "app_info", args: {} })
  .then(() => console.log("BENCH first-call"));
