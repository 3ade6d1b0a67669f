import { EmptyState } from "../../kit";
import { PaneHeader } from "../../layout/PaneHeader";
import { displayName } from "../../state/model";
import { useSelector } from "../../state/store";
import { useStudio } from "../../state/pageTools";
import "./explorer.css";

export function PreviewPlaceholderPane() {
  const held = useStudio((v) => v.studio);
  const usable = useStudio((v) => v.setup?.rojo != null && v.setup.projectFile !== null);
  const name = useSelector((s) => {
    const agent = held && s.agents.find((a) => a.id === held.agentId);
    return agent ? displayName(agent) : "";
  });
  const live = held?.phase === "serving" && name !== "";
  return (
    <section className="fv" aria-label="Game preview">
      <PaneHeader title="preview" />
      <div className="fv-body is-centred">
        {live ? (
          <EmptyState
            title={`${name} is live in Studio`}
            text={`Studio's Rojo plugin, connected to port ${held.port}, shows this agent's worktree. Playtest there.`}
          />
        ) : (
          <EmptyState
            title="No agent is live in Studio"
            text={
              usable
                ? "Pick an agent's Sync to Studio to see its version of the game in Roblox Studio."
                : "Studio sync needs a Rojo project file in the project and Rojo installed."
            }
          />
        )}
      </div>
    </section>
  );
}
