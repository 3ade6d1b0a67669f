import { memo, useEffect, useRef, useState } from "react";
import type { Terminal } from "@xterm/xterm";
import type { SearchAddon } from "@xterm/addon-search";
import "@xterm/xterm/css/xterm.css";
import { useHost } from "../../state/hostContext";
import type { SessionClient } from "../../host/sessionClient";
import { useSessions } from "../../state/pageTools";
import { copySelection, mountEmulator, pasteClipboard } from "./emulator";
import { FindBar } from "./FindBar";
import { TerminalMenu, type MenuPlace } from "./TerminalMenu";

export interface TerminalViewProps {
  sessionId: string;
  running: boolean;
  /** The session's folder, against which relative file references in its output are placed. */
  cwd?: string;
  /** Shows a file named in the output; without it file references are not links. */
  onOpenFile?: (path: string, line: number) => void;
  /** The page's client unless a test hands in its own. */
  client?: SessionClient;
}

/** One emulator attached to one session: replays what the session printed, then follows it live.
 *  Mount it with the session id as key, so a new session gets a new emulator. */
export const TerminalView = memo(function TerminalView({
  sessionId,
  running,
  cwd = "",
  onOpenFile,
  client: given,
}: TerminalViewProps) {
  const client = useSessions(given);
  const host = useHost();
  const hostRef = useRef<HTMLDivElement>(null);
  const [term, setTerm] = useState<Terminal | null>(null);
  const [search, setSearch] = useState<SearchAddon | null>(null);
  const [finding, setFinding] = useState(false);
  const [menu, setMenu] = useState<MenuPlace | null>(null);
  // Read by the long-lived widget's handlers without rebuilding it when the folder changes.
  const fileTarget = useRef({ cwd, onOpenFile });
  fileTarget.current = { cwd, onOpenFile };

  useEffect(() => {
    const element = hostRef.current;
    if (!element) return;
    const emulator = mountEmulator(element, {
      sessionId,
      client,
      openUrl: host.openUrl,
      files: () => fileTarget.current,
      onFind: () => setFinding(true),
    });
    setTerm(emulator.term);
    setSearch(emulator.search);
    return () => {
      setTerm(null);
      setSearch(null);
      emulator.dispose();
    };
  }, [sessionId, client, host]);

  return (
    <div
      className={running ? "term-view" : "term-view is-ended"}
      data-session={sessionId}
      onContextMenu={(event) => {
        event.preventDefault();
        setMenu({ x: event.clientX, y: event.clientY });
      }}
    >
      {finding && search && term && (
        <FindBar
          search={search}
          onClose={() => {
            setFinding(false);
            term.focus();
          }}
        />
      )}
      <div className="term-host" ref={hostRef} />
      {menu && term && (
        <TerminalMenu
          place={menu}
          canCopy={term.hasSelection()}
          onClose={() => {
            setMenu(null);
            term.focus();
          }}
          onCopy={() => void copySelection(term)}
          onPaste={() => void pasteClipboard(term)}
          onSelectAll={() => term.selectAll()}
          onClear={() => term.clear()}
        />
      )}
    </div>
  );
});
