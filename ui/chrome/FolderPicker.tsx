import { useEffect, useRef, useState } from "react";
import { CornerLeftUp, Folder } from "lucide-react";
import type { DirEntry } from "../host/commands";
import { useHost } from "../state/hostContext";
import { Button, DialogFrame, Field } from "../kit";
import { parentFolder } from "../kit/folderPath";
import { setFolderPresenter, type PickFolderOptions } from "../kit/pickFolder";

interface Request {
  id: number;
  options: PickFolderOptions;
  resolve(folder: string | null): void;
}

let requests = 0;

/** The folder picker of a page without native dialogs, built on the host's folder listing. */
export function FolderPickerHost() {
  const [request, setRequest] = useState<Request | null>(null);
  const current = useRef<Request | null>(null);

  useEffect(() => {
    setFolderPresenter(
      (options) =>
        new Promise((resolve) => {
          // A second request replaces the first, which counts as cancelled.
          current.current?.resolve(null);
          const next = { id: ++requests, options, resolve };
          current.current = next;
          setRequest(next);
        }),
    );
    return () => {
      setFolderPresenter(null);
      current.current?.resolve(null);
    };
  }, []);

  const finish = (folder: string | null) => {
    current.current?.resolve(folder);
    current.current = null;
    setRequest(null);
  };

  return request ? <FolderPicker key={request.id} request={request} finish={finish} /> : null;
}

function FolderPicker({ request, finish }: { request: Request; finish(folder: string | null): void }) {
  const host = useHost();
  const [text, setText] = useState(request.options.defaultPath ?? "/");
  const [listed, setListed] = useState<string | null>(null);
  const [folders, setFolders] = useState<DirEntry[]>([]);
  const [error, setError] = useState("");
  const asked = useRef(0);

  const list = (path: string) => {
    const ticket = ++asked.current;
    setText(path);
    host
      .listDir(path)
      .then((entries) => {
        if (ticket !== asked.current) return;
        setListed(path);
        setFolders((entries ?? []).filter((e) => e.is_dir));
        setError("");
      })
      .catch((reason) => {
        if (ticket !== asked.current) return;
        setListed(null);
        setFolders([]);
        setError(String(reason));
      });
  };

  useEffect(() => {
    list(text);
    // The starting folder only; later listings follow the user's moves.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const chosen = text.trim();
  return (
    <DialogFrame
      open
      wide
      title={request.options.title}
      onClose={() => finish(null)}
      footer={
        <>
          <Button label="Cancel" onClick={() => finish(null)} />
          <Button variant="primary" label="Choose" disabled={!chosen} onClick={() => finish(chosen)} />
        </>
      }
    >
      <form
        className="picker-path"
        onSubmit={(e) => {
          e.preventDefault();
          if (chosen) list(chosen);
        }}
      >
        <Field label="Folder" hint="Press Enter to list a folder you typed.">
          <input className="mono" value={text} spellCheck={false} onChange={(e) => setText(e.target.value)} />
        </Field>
      </form>
      {error && (
        <p className="picker-error" role="alert">
          {error}
        </p>
      )}
      <div className="picker-list" role="listbox" aria-label="Folders">
        {parentFolder(listed ?? chosen) !== (listed ?? chosen) && (
          <button
            className="picker-item"
            role="option"
            aria-selected={false}
            onClick={() => list(parentFolder(listed ?? chosen))}
          >
            <CornerLeftUp size={14} aria-hidden />
            <span className="mono">..</span>
          </button>
        )}
        {folders.map((entry) => (
          <button
            key={entry.path}
            className="picker-item"
            role="option"
            aria-selected={false}
            onClick={() => list(entry.path)}
          >
            <Folder size={14} aria-hidden />
            <span className="mono">{entry.name}</span>
          </button>
        ))}
        {listed !== null && folders.length === 0 && !error && <p className="picker-empty">No folders in here.</p>}
      </div>
    </DialogFrame>
  );
}
