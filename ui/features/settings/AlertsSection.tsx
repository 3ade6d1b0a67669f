import { useState } from "react";
import { errorText, isDesktop } from "../../host/bridge";
import { Button, Toggle } from "../../kit";
import type { AlertSettings } from "../../state/alerts";
import { askNotificationPermission, browserNotificationPermission } from "../../state/alerting";
import { alertSettings, useAlertSettings, type AlertSettingsStore } from "../../state/alertSettings";
import { useShell } from "../../state/shell";

const CHOICES: readonly { key: keyof AlertSettings; name: string; text: string }[] = [
  {
    key: "notify",
    name: "Desktop notifications",
    text: '"claude-code#1 needs you" when an agent waits for your answer and its terminal is not in front of you.',
  },
  { key: "sound", name: "Sound", text: "A short chime with each alert, at the system's volume." },
  { key: "title", name: "Count in the window title", text: '"(2) Vexlor" while two agents need you.' },
  {
    key: "finished",
    name: "Finished turns",
    text: "Also alert when an agent finishes a turn that took 10 seconds or more.",
  },
];

/** What the browser said to notifications, worded for the user; nothing to say in the window. */
export function permissionText(permission: NotificationPermission | "unsupported"): string {
  switch (permission) {
    case "granted":
      return "This browser shows Vexlor's notifications.";
    case "denied":
      return "This browser blocks Vexlor's notifications: allow them in the site's settings.";
    case "unsupported":
      return "This browser cannot show notifications; the sound and the title still tell you.";
    default:
      return "The browser asks for your leave when you turn notifications on.";
  }
}

export function AlertsSection({ store = alertSettings }: { store?: AlertSettingsStore }) {
  const settings = useAlertSettings(store);
  const { toast } = useShell();
  const desktop = isDesktop();
  const [permission, setPermission] = useState(browserNotificationPermission);

  const ask = async () => setPermission(await askNotificationPermission());

  const change = async (key: keyof AlertSettings, on: boolean) => {
    try {
      if (key === "notify" && on && !desktop && permission === "default") {
        await ask();
      }
      await store.change({ [key]: on });
    } catch (error) {
      toast(`The setting was not kept: ${errorText(error)}`, "warn");
    }
  };

  return (
    <section className="settings-section" aria-label="Alerts">
      <h2 className="settings-heading">Alerts</h2>
      <div className="settings-list">
        {CHOICES.map(({ key, name, text }) => (
          <div className="settings-row" key={key}>
            <div className="settings-main">
              <div className="settings-name">{name}</div>
              <div className="settings-small settings-dim">{text}</div>
              {key === "notify" && !desktop && (
                <div className="settings-small settings-dim">{permissionText(permission)}</div>
              )}
            </div>
            {key === "notify" && !desktop && permission === "default" && settings.notify && (
              <Button size="small" label="Allow" onClick={() => void ask()} />
            )}
            <Toggle label={name} checked={settings[key]} onChange={(on) => void change(key, on)} />
          </div>
        ))}
      </div>
      <div className="settings-small settings-dim">
        <kbd>Alt</kbd>+<kbd>N</kbd> opens the terminal of the next agent that needs you.
      </div>
    </section>
  );
}
