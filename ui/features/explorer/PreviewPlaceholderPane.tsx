import { EmptyState } from "../../kit";
import { PaneHeader } from "../../layout/PaneHeader";
import "./explorer.css";

export function PreviewPlaceholderPane() {
  return (
    <section className="fv" aria-label="Game preview">
      <PaneHeader title="preview" />
      <div className="fv-body is-centred">
        <EmptyState
          title="Live game preview is coming"
          text="It will show your place from Roblox Studio once Studio sync lands. Until then, playtest in Studio as usual."
        />
      </div>
    </section>
  );
}
