import { useEffect, useRef, useState } from "react";
import type { DiffOptions, Mounted } from "./editors";
import { languageFor } from "./language";
import "./code.css";

type Editors = typeof import("./editors");

let loading: Promise<Editors> | null = null;

// One load for the page's life; a failed load is tried again on the next mount.
function loadEditors(): Promise<Editors> {
  loading ??= import("./editors").catch((error: unknown) => {
    loading = null;
    throw error;
  });
  return loading;
}

function useMounted(make: (editors: Editors, parent: HTMLElement) => Mounted, deps: readonly unknown[]) {
  const ref = useRef<HTMLDivElement>(null);
  const [failed, setFailed] = useState("");
  useEffect(() => {
    let mounted: Mounted | null = null;
    let alive = true;
    loadEditors().then(
      (editors) => {
        if (alive && ref.current) mounted = make(editors, ref.current);
      },
      (error: unknown) => alive && setFailed(String(error)),
    );
    return () => {
      alive = false;
      mounted?.destroy();
    };
    // The callers list what the editor is made from.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
  return { ref, failed };
}

/** A read-only, highlighted view of one file. */
export function CodeView({
  path,
  text,
  label,
  line = 0,
}: {
  path: string;
  text: string;
  label: string;
  line?: number;
}) {
  const { ref, failed } = useMounted(
    (editors, parent) => editors.mountViewer(parent, text, languageFor(path), line),
    [path, text, line],
  );
  if (failed) return <pre className="code-plain">{text}</pre>;
  return <div className="code-view" ref={ref} role="document" aria-label={label} />;
}

export type DiffViewProps = Omit<DiffOptions, "language"> & { path: string; label: string };

/** Two versions of a file, inline or side by side, highlighted by the file's name. */
export function DiffView({ path, oldText, newText, sideBySide, onLines, label }: DiffViewProps) {
  const { ref, failed } = useMounted(
    (editors, parent) =>
      editors.mountDiff(parent, { oldText, newText, language: languageFor(path), sideBySide, onLines }),
    [path, oldText, newText, sideBySide, onLines],
  );
  if (failed) return <div className="code-failed">{`The diff view could not load: ${failed}`}</div>;
  return (
    <div
      className="code-view"
      ref={ref}
      role="document"
      aria-label={label}
      data-diff={sideBySide ? "split" : "inline"}
    />
  );
}
