import { useEffect, useRef, useState } from "react";
import type { SearchAddon } from "@xterm/addon-search";

const DECORATIONS = {
  matchBackground: "#5a4a2a",
  matchOverviewRuler: "#d9a74a",
  activeMatchBackground: "#d97757",
  activeMatchColorOverviewRuler: "#d97757",
};

/** Find in the scrollback: Enter goes to the next match, Shift+Enter to the previous, Escape closes. */
export function FindBar({ search, onClose }: { search: SearchAddon; onClose: () => void }) {
  const [query, setQuery] = useState("");
  const [results, setResults] = useState<{ index: number; count: number } | null>(null);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    input.current?.focus();
    const changes = search.onDidChangeResults(({ resultIndex, resultCount }) =>
      setResults({ index: resultIndex, count: resultCount }),
    );
    return () => {
      changes.dispose();
      search.clearDecorations();
    };
  }, [search]);

  const go = (forward: boolean, text = query) => {
    if (!text) {
      search.clearDecorations();
      setResults(null);
      return;
    }
    const options = { decorations: DECORATIONS, incremental: false };
    if (forward) search.findNext(text, options);
    else search.findPrevious(text, options);
  };

  let count = "";
  if (query && results) {
    if (results.count === 0) count = "No matches";
    else if (results.index < 0) count = `${results.count}+ matches`;
    else count = `${results.index + 1} of ${results.count}`;
  }

  return (
    <div className="term-find" role="search" aria-label="Find in terminal">
      <input
        ref={input}
        className="term-find-input"
        aria-label="Find"
        placeholder="Find"
        value={query}
        onChange={(event) => {
          setQuery(event.target.value);
          go(true, event.target.value);
        }}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            go(!event.shiftKey);
          } else if (event.key === "Escape") {
            event.preventDefault();
            onClose();
          }
        }}
      />
      <span className="term-find-count" aria-live="polite">
        {count}
      </span>
      <button type="button" className="term-find-button" aria-label="Previous match" onClick={() => go(false)}>
        ↑
      </button>
      <button type="button" className="term-find-button" aria-label="Next match" onClick={() => go(true)}>
        ↓
      </button>
      <button type="button" className="term-find-button" aria-label="Close find" onClick={onClose}>
        ×
      </button>
    </div>
  );
}
