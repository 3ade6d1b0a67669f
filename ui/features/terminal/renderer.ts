// Which renderer draws the terminals. WebGL draws fastest on a GPU; without one (software
// rasterisers such as SwiftShader or llvmpipe) it draws slower than the DOM renderer, which is
// xterm's default (bench/README.md, "Terminal renderers").
import type { Terminal } from "@xterm/xterm";

const SOFTWARE = /swiftshader|llvmpipe|softpipe|software|basic render/i;

let accelerated: boolean | undefined;

/** True when the web view offers WebGL 2 drawn by a GPU; asked once per page. */
export function hasAcceleratedWebgl(): boolean {
  if (accelerated !== undefined) return accelerated;
  accelerated = false;
  try {
    const canvas = document.createElement("canvas");
    const gl = canvas.getContext("webgl2", { failIfMajorPerformanceCaveat: true });
    if (gl) {
      // Not every engine honours the caveat flag; the renderer's name tells a rasteriser apart.
      const info = gl.getExtension("WEBGL_debug_renderer_info");
      const name = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : "";
      accelerated = !SOFTWARE.test(name);
      gl.getExtension("WEBGL_lose_context")?.loseContext();
    }
  } catch {
    accelerated = false;
  }
  return accelerated;
}

/** Puts the WebGL renderer on a terminal where it is the faster one; a lost GPU context falls back
 *  to the DOM renderer. Returns what undoes it. */
export function applyFastestRenderer(term: Terminal): () => void {
  if (!hasAcceleratedWebgl()) return () => undefined;
  let dispose: (() => void) | null = null;
  let cancelled = false;
  void import("@xterm/addon-webgl")
    .then(({ WebglAddon }) => {
      if (cancelled) return;
      const addon = new WebglAddon();
      addon.onContextLoss(() => addon.dispose());
      term.loadAddon(addon);
      dispose = () => addon.dispose();
    })
    .catch(() => {
      // The DOM renderer stays.
    });
  return () => {
    cancelled = true;
    dispose?.();
  };
}
