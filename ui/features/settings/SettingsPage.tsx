import { warnFailed } from "../../host/result";
import { useHost } from "../../state/hostContext";
import { useState, useSyncExternalStore } from "react";
import { CircleCheck, Info, ShieldCheck } from "lucide-react";
import { useAppInfo } from "../../state/appInfo";
import { folderName } from "../../kit/format";
import { Button, ProviderMark } from "../../kit";
import type { CliRecord, ProviderEntry } from "../../state/model";
import { useBrowseFolder } from "../../kit/useBrowseFolder";
import { errorText } from "../../host/bridge";
import { useShell } from "../../state/shell";
import { toolInstall } from "../../state/tools";
import { useDispatch, useSelector } from "../../state/store";
import {
  FONT_SIZE_DEFAULT,
  FONT_SIZE_MAX,
  FONT_SIZE_MIN,
  terminalFont as pageTerminalFont,
  type TerminalFontStore,
} from "../../state/terminalFont";
import { checkForUpdate, getUpdateState, installUpdate, subscribeUpdates } from "../../state/updater";
import { foundText } from "./installCommands";
import { checkDisabled, updateStatusText } from "./updateStatus";
import { AlertsSection } from "./AlertsSection";
import { CustomAgentsSection } from "./CustomAgentsSection";
import "./settings.css";

export function SettingsPage() {
  return (
    <div className="settings">
      <h1 className="settings-title">Settings</h1>
      <ProjectSection />
      <ProvidersSection />
      <CustomAgentsSection />
      <AlertsSection />
      <TerminalSection />
      <UpdatesSection />
    </div>
  );
}

export function TerminalSection({ store = pageTerminalFont }: { store?: TerminalFontStore }) {
  const size = useSyncExternalStore(store.subscribe, store.get);
  // What is being typed; a half-typed or emptied field is not a size, and the terminals keep theirs.
  const [draft, setDraft] = useState<string | null>(null);
  const { toast } = useShell();
  const change = (value: number) =>
    store.change(value).catch((error: unknown) => toast(`The font size was not kept: ${errorText(error)}`, "warn"));
  return (
    <section className="settings-section">
      <h2 className="settings-heading">Terminal</h2>
      <div className="settings-row">
        <div className="settings-main">
          <label className="settings-name" htmlFor="terminal-font-size">
            Font size
          </label>
          <div className="settings-dim settings-small">
            Ctrl+= and Ctrl+- change it in a terminal, Ctrl+0 resets it.
          </div>
        </div>
        <input
          id="terminal-font-size"
          type="number"
          min={FONT_SIZE_MIN}
          max={FONT_SIZE_MAX}
          step={0.5}
          value={draft ?? String(size)}
          onChange={(event) => {
            setDraft(event.target.value);
            const value = event.target.valueAsNumber;
            if (Number.isFinite(value) && value >= FONT_SIZE_MIN && value <= FONT_SIZE_MAX) void change(value);
          }}
          onBlur={() => setDraft(null)}
        />
        <Button
          label="Reset"
          onClick={() => {
            setDraft(null);
            void change(FONT_SIZE_DEFAULT);
          }}
        />
      </div>
    </section>
  );
}

function ProjectSection() {
  const projectDir = useSelector((s) => s.projectDir);
  const dispatch = useDispatch();
  const browseFolder = useBrowseFolder();
  const change = () =>
    browseFolder({ title: "Open a project folder", defaultPath: projectDir || undefined }, (dir) =>
      dispatch({ type: "setProjectDir", dir }),
    );

  return (
    <section className="settings-section">
      <h2 className="settings-heading">Project</h2>
      <div className="settings-row">
        <div className="settings-main">
          <div className="settings-name">{projectDir ? folderName(projectDir) : "No project"}</div>
          {projectDir && (
            <div className="settings-path mono" title={projectDir}>
              {projectDir}
            </div>
          )}
        </div>
        <Button size="small" label="Change" onClick={() => void change()} />
      </div>
    </section>
  );
}

function ProvidersSection() {
  const host = useHost();
  const providers = useSelector((s) => s.providers);
  const clis = useSelector((s) => s.clis);
  const dispatch = useDispatch();
  const { toast } = useShell();
  const [checking, setChecking] = useState(false);

  const checkAgain = async () => {
    setChecking(true);
    try {
      const answer = await host.detectClis();
      dispatch({ type: "setClis", clis: answer });
      toast(foundText(answer), "ok");
    } catch (error) {
      // A failed detection leaves the list as it was; the button can be pressed again.
      warnFailed("look for the agent tools again", error);
    } finally {
      setChecking(false);
    }
  };

  const rows = providers.flatMap((p) => {
    const record = clis?.find((c) => c.provider === p.id);
    // The user's own agents have a section of their own.
    return record && !record.custom ? [<ProviderRow key={p.id} provider={p} record={record} />] : [];
  });

  return (
    <section className="settings-section">
      <h2 className="settings-heading">AI providers</h2>
      <div className="settings-note">
        <ShieldCheck className="settings-note-icon" size={16} strokeWidth={1.75} aria-hidden />
        <div>
          <p>
            <b>Bring your own subscription.</b> Vexlor runs agents through accounts you already have. Usage counts
            against your own provider plan, and Vexlor does not resell model access.
          </p>
          <p className="settings-dim">
            Vexlor looks for each tool's command-line app on this PC. You sign in inside the tool itself the first time
            it runs; Vexlor never sees your password or keys.
          </p>
        </div>
      </div>
      <div className="settings-list" role="list" aria-label="Agent tools">
        {rows}
      </div>
      <div className="settings-hint">
        <Info size={14} strokeWidth={1.75} aria-hidden />
        <span>Antigravity support comes once it has a command-line app.</span>
        <span className="settings-spacer" />
        <Button
          size="small"
          label={checking ? "Checking" : "Check again"}
          disabled={checking}
          onClick={() => void checkAgain()}
        />
      </div>
    </section>
  );
}

function ProviderRow({ provider, record }: { provider: ProviderEntry; record: CliRecord }) {
  const where = `${record.version || "installed"} at ${record.path ?? ""}`;
  return (
    <div className="settings-row" role="listitem">
      <ProviderMark provider={provider.id} size={28} />
      <div className="settings-main">
        <div className="settings-name">
          {provider.name} <span className="settings-dim">{provider.vendor}</span>
        </div>
        {record.installed ? (
          <div className="settings-path mono" title={record.path ?? undefined}>
            {where}
          </div>
        ) : (
          <div className="settings-dim settings-small">
            Not installed. Install it with{" "}
            <code className="mono">{toolInstall(record.provider)?.install ?? record.command}</code>, then check again.
          </div>
        )}
      </div>
      {record.installed ? (
        <span className="settings-installed">
          <CircleCheck className="settings-check" size={14} strokeWidth={2} aria-hidden /> Installed
        </span>
      ) : (
        <span className="settings-dim settings-small">Not found</span>
      )}
    </div>
  );
}

function UpdatesSection() {
  // Asked again each time the page is shown; no section while unanswered or failed.
  const version = useAppInfo()?.version;
  const state = useSyncExternalStore(subscribeUpdates, getUpdateState);
  if (!version) return null;
  return (
    <section className="settings-section">
      <h2 className="settings-heading">Updates</h2>
      <div className="settings-row">
        <div className="settings-main">
          <div className="settings-name">Vexlor {version}</div>
          <div className={state.kind === "error" ? "settings-small settings-error" : "settings-small settings-dim"}>
            {updateStatusText(state)}
          </div>
        </div>
        {state.kind === "available" ? (
          <Button variant="primary" size="small" label="Update and restart" onClick={() => void installUpdate()} />
        ) : (
          <Button
            size="small"
            label="Check for updates"
            disabled={checkDisabled(state)}
            onClick={() => void checkForUpdate(false)}
          />
        )}
      </div>
    </section>
  );
}
