// xterm.js's renderers on the same bytes in the same browser: the DOM renderer (the default) and
// the WebGL add-on, alternately, each run in a fresh widget. Headless Chromium here has no GPU, so
// its WebGL is SwiftShader, a software rasteriser: the figure the page's choice rests on when the
// web view has no acceleration. Prints the WebGL renderer's name with the figures.
//   node bench/terminal_renderers.mjs [MiB=8] [runs=3]
import { createRequire } from "node:module";
import { chromium } from "playwright-core";
import { colouredText } from "./coloured_text.mjs";

const MIB = Number(process.argv[2] ?? 8);
const RUNS = Number(process.argv[3] ?? 3);
const require = createRequire(import.meta.url);

const text = colouredText(MIB * 1024 * 1024);
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--ignore-gpu-blocklist"],
});
try {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.setContent(`<div id="t" style="width:1000px;height:600px"></div>`);
  await page.addStyleTag({ path: require.resolve("@xterm/xterm/css/xterm.css") });
  await page.addScriptTag({ path: require.resolve("@xterm/xterm/lib/xterm.js") });
  await page.addScriptTag({ path: require.resolve("@xterm/addon-webgl/lib/addon-webgl.js") });
  await page.evaluate((data) => (window.__data = data), text);
  const gpu = await page.evaluate(() => {
    const gl = document.createElement("canvas").getContext("webgl2");
    if (!gl) return null;
    const info = gl.getExtension("WEBGL_debug_renderer_info");
    return info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : "unknown";
  });
  if (!gpu) throw new Error("this browser gives no WebGL 2 context");
  const run = (webgl) =>
    page.evaluate(async (webgl) => {
      const host = document.getElementById("t");
      host.replaceChildren();
      const term = new window.Terminal({ rows: 40, cols: 120, fontSize: 12.5, scrollback: 5000 });
      term.open(host);
      if (webgl) term.loadAddon(new window.WebglAddon.WebglAddon());
      const t0 = performance.now();
      const chunk = 32 * 1024;
      for (let at = 0; at < window.__data.length; at += chunk) {
        await new Promise((resolve) => term.write(window.__data.slice(at, at + chunk), resolve));
      }
      await new Promise((resolve) => requestAnimationFrame(resolve));
      const seconds = (performance.now() - t0) / 1000;
      term.dispose();
      return seconds;
    }, webgl);
  const mb = text.length / 1e6;
  console.log(`${(text.length / 1048576).toFixed(1)} MiB, 40x120, WebGL renderer: ${gpu}`);
  for (let i = 1; i <= RUNS; i++) {
    const dom = await run(false);
    const webgl = await run(true);
    console.log(
      `run ${i}: DOM ${dom.toFixed(2)} s (${(mb / dom).toFixed(1)} MB/s); WebGL ${webgl.toFixed(2)} s ` +
        `(${(mb / webgl).toFixed(1)} MB/s); WebGL against DOM ${(dom / webgl).toFixed(2)}`,
    );
  }
} finally {
  await browser.close();
}
