import { Send } from "lucide-react";
import type { Agent } from "../../state/model";
import { failureMessage } from "../../state/checks";
import { useChecks, usePageTools } from "../../state/pageTools";
import { useShell } from "../../state/shell";
import { IconButton } from "../../kit";

/** The result of the project's checks after the agent's last turn, and the failures sent to it. */
export function ChecksChip({ agent }: { agent: Agent }) {
  const run = useChecks((runs) => runs[agent.id]);
  const { checks, sessions } = usePageTools();
  const { toast } = useShell();
  if (!run) return null;
  const label = run.phase === "running" ? "checks ..." : run.phase === "passed" ? "checks ok" : "checks failed";
  const title =
    run.phase === "running"
      ? "The project's checks are running"
      : run.phase === "passed"
        ? `All ${run.count} of the project's checks passed; press to run them again`
        : `${run.failures}\n\nPress to run the checks again`;
  const send = () => {
    if (!agent.live.running) {
      toast("The agent's session is not running", "warn");
      return;
    }
    sessions.write(agent.live.sessionId, failureMessage(run.failures));
    toast(`Sent the failed checks to ${agent.live.command}`, "ok");
  };
  return (
    <>
      <button
        type="button"
        className={`checks-chip is-${run.phase}`}
        title={title}
        disabled={run.phase === "running"}
        onClick={() => void checks.run(agent.id, agent.live.cwd)}
      >
        {label}
      </button>
      {run.phase === "failed" && <IconButton label="Send to agent" icon={Send} onClick={send} />}
    </>
  );
}
