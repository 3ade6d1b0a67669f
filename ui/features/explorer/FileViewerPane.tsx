import { useEffect, useMemo, useRef, useState } from "react";
import { RotateCw } from "lucide-react";
import { errorText } from "../../host/bridge";
import type { FileContent } from "../../host/commands";
import { useHost } from "../../state/hostContext";
import { EmptyState, IconButton } from "../../kit";
import { CodeView } from "../../kit/code/CodeViews";
import { languageFor } from "../../kit/code/language";
import { PaneHeader } from "../../layout/PaneHeader";
import { useSelector } from "../../state/store";
import { shownPath, sizeText, textLines } from "./files";
import "./explorer.css";

type ReadResult = { file: string; content: FileContent } | { file: string; error: string } | null;

export function FileViewerPane() {
  const host = useHost();
  const selected = useSelector((s) => s.selectedFileId);
  const line = useSelector((s) => s.selectedFileLine);
  const projectDir = useSelector((s) => s.projectDir);
  const [reloads, setReloads] = useState(0);
  const [result, setResult] = useState<ReadResult>(null);

  useEffect(() => {
    if (!selected) {
      setResult(null);
      return;
    }
    // An answer for a selection that has changed in the meantime is dropped.
    let current = true;
    host.readText(selected).then(
      (content) => current && setResult({ file: selected, content }),
      (error) => current && setResult({ file: selected, error: errorText(error) }),
    );
    return () => {
      current = false;
    };
  }, [host, selected, reloads]);

  let body;
  if (!selected || !result) {
    body = !selected && <EmptyState title="No file selected" text="Pick a file in the explorer to read it here." />;
  } else if ("error" in result) {
    body =
      result.error === "binary file" ? (
        <EmptyState title="Binary file" text="This file is not text, so it can't be shown." />
      ) : (
        <EmptyState title="Cannot open this file" text={result.error} />
      );
  } else {
    body = <FileText path={shownPath(result.file, projectDir)} content={result.content} line={line} />;
  }

  return (
    <section className="fv" aria-label="File">
      <PaneHeader title="file">
        <span className="xp-spacer" />
        {selected && <IconButton label="Reload file" icon={RotateCw} onClick={() => setReloads((n) => n + 1)} />}
      </PaneHeader>
      <div className="fv-body">{body}</div>
    </section>
  );
}

// Numbers and text are two blocks of the same line height: one text node each however long the
// file, and the numbers stay out of a selection.
function FileText({ path, content, line }: { path: string; content: FileContent; line: number }) {
  const lines = useMemo(() => textLines(content.text), [content.text]);
  const plain = useRef<HTMLPreElement>(null);
  useEffect(() => {
    const pre = plain.current;
    if (!pre || line <= 0) return;
    // Lines have one height, so the named line sits at a known offset in the scrolling block.
    const height = parseFloat(getComputedStyle(pre).lineHeight) || 0;
    let scroller: HTMLElement | null = pre.parentElement;
    while (scroller && scroller.scrollHeight <= scroller.clientHeight) scroller = scroller.parentElement;
    if (scroller) scroller.scrollTop = Math.max(0, (line - 1) * height - scroller.clientHeight / 2);
  }, [line, content.text]);
  const numbers = useMemo(() => lines.map((_, i) => i + 1).join("\n"), [lines]);
  const text = useMemo(() => lines.join("\n"), [lines]);
  return (
    <div className="fv-file">
      <div className="fv-head">
        <span className="fv-path" title={path}>
          {path}
        </span>
        <span className="fv-size">
          {sizeText(content.size)}
          {content.truncated && ", showing the first 512 KB"}
        </span>
        <span className="fv-tag">read only</span>
      </div>
      {/* Plain text skips the editor: nothing to highlight, and nothing extra to load. */}
      {languageFor(path) ? (
        <div className="fv-code">
          <CodeView path={path} text={text} label={`Contents of ${path}`} line={line} />
        </div>
      ) : (
        <div className="fv-lines" role="document" aria-label={`Contents of ${path}`}>
          <pre className="fv-numbers" aria-hidden>
            {numbers}
          </pre>
          <pre className="fv-text" ref={plain}>
            {text}
          </pre>
        </div>
      )}
    </div>
  );
}
