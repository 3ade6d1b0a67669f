/** Skills are not built yet; the page says what is coming. */
export function SkillsPage() {
  return (
    <div className="soon">
      <div className="soon-body">
        <span className="soon-label mono">coming soon</span>
        <h1 className="soon-title">Skills and marketplace</h1>
        <p className="soon-text">
          Skills are packs of Roblox know-how that agents load: Luau architecture, egg hatching, DataStore safety, UI
          kits and more. A marketplace for premium skills follows.
        </p>
      </div>
    </div>
  );
}
