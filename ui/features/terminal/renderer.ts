// Which renderer draws the terminals: xterm's WebGL add-on wherever the web view gives a WebGL 2
// context, else its DOM renderer. WebGL drew output 1.5 to 2.5 times as fast as the DOM even on a
// software rasteriser (SwiftShader, no GPU; bench/README.md, "Terminal renderers").
import type { Terminal } from "@xterm/xterm";

let available: boolean | undefined;

/** True when the web view offers WebGL 2; asked once per page. */
export function hasWebgl2(): boolean {
  if (available !== undefined) return available;
  available = false;
  try {
    const gl = document.createElement("canvas").getContext("webgl2");
    if (gl) {
      available = true;
      gl.getExtension("WEBGL_lose_context")?.loseContext();
    }
  } catch {
    available = false;
  }
  return available;
}

/** Puts the WebGL renderer on a terminal where the web view has it; a lost context (too many
 *  terminals, a GPU reset) falls back to the DOM renderer. Returns what undoes it. */
export function applyFastestRenderer(term: Terminal): () => void {
  if (!hasWebgl2()) return () => undefined;
  let dispose: (() => void) | null = null;
  let cancelled = false;
  void import("@xterm/addon-webgl")
    .then(({ WebglAddon }) => {
      if (cancelled) return;
      const addon = new WebglAddon();
      addon.onContextLoss(() => addon.dispose());
      try {
        term.loadAddon(addon);
        dispose = () => addon.dispose();
      } catch {
        addon.dispose(); // no context after all: the DOM renderer stays
      }
    })
    .catch((error) => console.warn("vexlor: the WebGL renderer did not load; the DOM renderer stays:", error));
  return () => {
    cancelled = true;
    dispose?.();
  };
}
