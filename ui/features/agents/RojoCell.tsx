import { MonitorPlay } from "lucide-react";
import { useShell } from "../../state/shell";
import type { Agent } from "../../state/model";
import { usePageTools, useStudio } from "../../state/pageTools";
import { IconButton } from "../../kit";

/** The agent's Rojo server on its row: its state and port, start and stop, and the Studio choice.
 *  Present only when the project has a Rojo project file, Rojo is installed and the agent has its
 *  own worktree. */
export function RojoControls({ agent }: { agent: Agent }) {
  const { studio } = usePageTools();
  const usable = useStudio((v) => v.setup?.rojo != null && v.setup.projectFile !== null);
  const server = useStudio((v) => v.servers[agent.id]);
  const inStudio = useStudio((v) => (v.studio?.agentId === agent.id ? v.studio : null));
  const { toast } = useShell();
  const worktree = agent.live.worktree?.path;
  if (!usable || !worktree) return null;

  const phase = server?.phase ?? "stopped";
  const serving = phase === "serving";
  const label =
    phase === "serving"
      ? `rojo :${server!.port}`
      : phase === "starting"
        ? "rojo ..."
        : phase === "failed"
          ? "rojo failed"
          : "rojo off";
  const title = serving
    ? `Rojo serves this worktree on port ${server!.port}; press to stop it`
    : phase === "failed"
      ? `${server!.note}; press to start again`
      : phase === "starting"
        ? "Rojo is starting; press to stop it"
        : "Serve this worktree with Rojo";
  const studioLive = inStudio?.phase === "serving";
  const studioTitle = studioLive
    ? `Live in Studio on port ${inStudio.port}`
    : inStudio?.phase === "failed"
      ? `Studio sync failed: ${inStudio.note}`
      : "Sync to Studio";

  const sync = async () => {
    await studio.syncToStudio(agent.id, worktree);
    const now = studio.get().studio;
    if (now?.agentId === agent.id && now.phase === "failed") toast(`Studio sync failed: ${now.note}`, "warn");
  };

  return (
    <>
      <button
        type="button"
        className={`rojo-chip is-${phase}`}
        title={title}
        onClick={() =>
          serving || phase === "starting" ? studio.stop(agent.id) : void studio.start(agent.id, worktree)
        }
      >
        {label}
      </button>
      <IconButton
        label={studioTitle}
        icon={MonitorPlay}
        active={studioLive}
        className={inStudio?.phase === "failed" ? "is-failed" : undefined}
        onClick={() => void sync()}
      />
    </>
  );
}
