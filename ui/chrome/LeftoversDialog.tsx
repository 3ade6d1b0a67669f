import { useEffect, useState } from "react";
import { Button } from "../kit/Button";
import { DialogFrame } from "../kit/DialogFrame";
import { useHost } from "../state/hostContext";
import { useShell } from "../state/shell";
import { logFailure } from "../host/result";

export interface Leftover {
  pid: number;
  command: string;
}

/** The host's answer, checked: anything else reads as nothing left. */
export function leftoversFrom(answer: unknown): Leftover[] {
  const programs = (answer as { programs?: unknown } | null)?.programs;
  if (!Array.isArray(programs)) return [];
  return programs.filter((p): p is Leftover => typeof p?.pid === "number" && typeof p?.command === "string");
}

/**
 * Asks once, at start, about the programs an earlier run's agents left running when that run did
 * not close properly: they are ended only when the user says so.
 */
export function LeftoversDialog() {
  const host = useHost();
  const shell = useShell();
  const [programs, setPrograms] = useState<Leftover[]>([]);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let live = true;
    host
      .leftoversList()
      .then(
        (answer) => live && setPrograms(leftoversFrom(answer)),
        logFailure("list the programs an earlier run left running"),
      );
    return () => {
      live = false;
    };
  }, [host]);

  const answer = (end: boolean) => {
    setBusy(true);
    const done = end ? host.leftoversEnd() : host.leftoversLeave();
    done.then(
      (result) => {
        setPrograms([]);
        setBusy(false);
        const ended = (result as { ended?: unknown } | null)?.ended;
        if (end && typeof ended === "number")
          shell.toast(`Ended ${ended} ${ended === 1 ? "program" : "programs"} left running by an earlier run.`, "ok");
      },
      (error: unknown) => {
        setBusy(false);
        shell.toast(`Could not ${end ? "end" : "leave"} them: ${String(error)}`, "warn");
      },
    );
  };

  return (
    <DialogFrame
      open={programs.length > 0}
      onClose={() => setPrograms([])}
      title="Programs left running"
      footer={
        <>
          <Button label="Leave them running" disabled={busy} onClick={() => answer(false)} />
          <Button variant="danger" label="End them" disabled={busy} onClick={() => answer(true)} />
        </>
      }
    >
      <p>An earlier run of Vexlor did not close properly. Its agents left these programs running:</p>
      <ul className="leftovers" aria-label="Programs left running">
        {programs.map((p) => (
          <li key={p.pid}>
            <code>{p.command || "(command unknown)"}</code> <span className="field-hint">process {p.pid}</span>
          </li>
        ))}
      </ul>
    </DialogFrame>
  );
}
