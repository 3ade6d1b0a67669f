import { useState } from "react";
import { Plus } from "lucide-react";
import { Button, Field } from "../../kit";
import { useSelector } from "../../state/store";
import { useShell } from "../../state/shell";
import { agentFrom, blankForm, commandLine, formFor, withAgent, type AgentForm } from "./customAgents";
import { useCustomAgents } from "./useCustomAgents";

/** The user's own agent CLIs: kept by the host, offered in the new agent dialog once found. */
export function CustomAgentsSection() {
  const clis = useSelector((s) => s.clis);
  const { toast } = useShell();
  const { agents, error, setError, saving, keep } = useCustomAgents();
  // The agent being edited: its place in the list (-1: a new one) and the form's fields.
  const [editing, setEditing] = useState<{ index: number; form: AgentForm } | null>(null);

  const save = async () => {
    if (!editing || !agents) return;
    if (await keep(withAgent(agents, editing.index, agentFrom(editing.form)))) setEditing(null);
  };

  const remove = async (index: number) => {
    if (!agents) return;
    const name = agents[index].name;
    if (await keep(agents.filter((_, i) => i !== index))) toast(`Removed ${name} from the agents`, "ok");
  };

  const set = (patch: Partial<AgentForm>) => setEditing((e) => (e ? { ...e, form: { ...e.form, ...patch } } : e));

  return (
    <section className="settings-section" aria-label="Custom agents">
      <h2 className="settings-heading">Custom agents</h2>
      <div className="settings-small settings-dim">
        Any command-line program can run as an agent: your own wrappers, or CLIs Vexlor has no entry for. Arguments go
        to the program as they are, one a line, never through a shell.
      </div>
      <div className="settings-list" role="list" aria-label="Custom agents">
        {(agents ?? []).map((agent, index) => {
          const record = clis?.find((c) => c.provider === agent.name && c.custom);
          return (
            <div className="settings-row" role="listitem" key={agent.name}>
              <span className="custom-swatch" aria-hidden style={{ background: agent.color }} />
              <div className="settings-main">
                <div className="settings-name">{agent.name}</div>
                <div className="settings-path mono" title={commandLine(agent)}>
                  {commandLine(agent)}
                </div>
              </div>
              <span className={record?.installed ? "settings-installed" : "settings-dim settings-small"}>
                {record ? (record.installed ? "Found" : "Not found") : ""}
              </span>
              <Button
                size="small"
                label="Edit"
                aria-label={`Edit ${agent.name}`}
                disabled={saving}
                onClick={() => setEditing({ index, form: formFor(agent) })}
              />
              <Button
                size="small"
                variant="ghost"
                label="Remove"
                aria-label={`Remove ${agent.name}`}
                disabled={saving}
                onClick={() => void remove(index)}
              />
            </div>
          );
        })}
      </div>
      {editing ? (
        <form
          className="custom-form"
          aria-label={editing.index < 0 ? "New custom agent" : `Edit ${agents?.[editing.index]?.name ?? ""}`}
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <Field label="Name" hint="Shown on its agents, as in “my-agent#1”.">
            <input type="text" value={editing.form.name} onChange={(e) => set({ name: e.target.value })} />
          </Field>
          <Field label="Command" hint="A program name found on PATH, or its full path.">
            <input
              type="text"
              className="mono"
              spellCheck={false}
              value={editing.form.command}
              onChange={(e) => set({ command: e.target.value })}
            />
          </Field>
          <ArgsField
            label="Arguments"
            hint="One a line. {session} stands for the session id Vexlor gives the agent."
            rows={3}
            value={editing.form.args}
            onChange={(args) => set({ args })}
          />
          <ArgsField
            label="Resume arguments"
            hint="Used in place of the arguments when the agent is resumed, {session} included. None: it starts again."
            value={editing.form.resumeArgs}
            onChange={(resumeArgs) => set({ resumeArgs })}
          />
          <ArgsField
            label="First instruction arguments"
            hint="Hand it the assignment when asked to: {prompt} stands for the text, say --prompt={prompt}. A form joined with “=” or after “--” keeps a text that starts with “-” from reading as an option. None: nothing is sent."
            value={editing.form.promptArgs}
            onChange={(promptArgs) => set({ promptArgs })}
          />
          <Field label="Colour">
            <input type="color" value={editing.form.color} onChange={(e) => set({ color: e.target.value })} />
          </Field>
          {error && (
            <div className="settings-small settings-error" role="alert">
              {error}
            </div>
          )}
          <div className="custom-form-buttons">
            <Button
              variant="ghost"
              label="Cancel"
              onClick={() => {
                setEditing(null);
                setError("");
              }}
            />
            <Button type="submit" variant="primary" label={saving ? "Saving" : "Save agent"} disabled={saving} />
          </div>
        </form>
      ) : (
        <>
          {error && (
            <div className="settings-small settings-error" role="alert">
              {error}
            </div>
          )}
          <div className="settings-hint">
            <span className="settings-spacer" />
            <Button
              size="small"
              icon={Plus}
              label="Add custom agent"
              disabled={agents === null}
              onClick={() => {
                setError("");
                setEditing({ index: -1, form: blankForm(agents?.length ?? 0) });
              }}
            />
          </div>
        </>
      )}
    </section>
  );
}

interface ArgsFieldProps {
  label: string;
  hint: string;
  rows?: number;
  value: string;
  onChange(value: string): void;
}

/** Arguments one a line, shown as typed. */
function ArgsField({ label, hint, rows = 2, value, onChange }: ArgsFieldProps) {
  return (
    <Field label={label} hint={hint}>
      <textarea
        rows={rows}
        className="mono"
        spellCheck={false}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </Field>
  );
}
