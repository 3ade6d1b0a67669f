// Raises the alerts the rules call for as the workspace changes, and keeps the window title's count
// of agents that need the user. The page's own outlets (desktop notification, sound, title) are at
// the end; tests hand in their own.
import { isDesktop, type Unlisten } from "../host/bridge";
import type { HostCommands } from "../host/commands";
import { warnFailed } from "../host/result";
import { alertsBetween, nextNeedingYou, windowTitle, type Alert } from "./alerts";
import { alertSettings as pageAlertSettings, type AlertSettingsStore } from "./alertSettings";
import { agentsNeedingYou } from "./model";
import { openAgentTerminal, viewedAgent } from "./viewing";
import type { WorkspaceStore } from "./workspaceStore";

export interface AlertOutlets {
  notify(alert: Alert): void;
  sound(): void;
  setTitle(title: string): void;
  /** The agent whose terminal the user looks at, given the selected one. */
  viewed(selectedAgentId: string): string | null;
  now(): number;
}

type Store = Pick<WorkspaceStore, "getState" | "subscribe">;
type Settings = Pick<AlertSettingsStore, "get" | "subscribe">;

/** Follows the store from now on; returns the teardown. */
export function followAlerts(store: Store, settings: Settings, outlets: AlertOutlets): Unlisten {
  let before = store.getState().agents;
  let title = "";
  const showTitle = () => {
    const next = windowTitle(agentsNeedingYou(store.getState().agents).length, settings.get());
    if (next !== title) outlets.setTitle((title = next));
  };
  const onChange = () => {
    const state = store.getState();
    if (state.agents === before) return;
    const alerts = alertsBetween(
      before,
      state.agents,
      outlets.viewed(state.selectedAgentId),
      settings.get(),
      outlets.now(),
    );
    before = state.agents;
    for (const alert of alerts) if (alert.notify) outlets.notify(alert);
    // One sound for changes that came together: two chimes at once are noise, not news.
    if (alerts.some((a) => a.sound)) outlets.sound();
    showTitle();
  };
  showTitle();
  const stopStore = store.subscribe(onChange);
  const stopSettings = settings.subscribe(showTitle);
  return () => {
    stopStore();
    stopSettings();
  };
}

/** Whether a key press is the shortcut to the next agent that needs the user: Alt+N. Read from the
 *  key's place, not its character, as Alt changes the character on some layouts. */
export function isNextNeedingYouKey(e: Pick<KeyboardEvent, "altKey" | "ctrlKey" | "metaKey" | "shiftKey" | "code">) {
  return e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey && e.code === "KeyN";
}

// --- the page's own outlets ---

let audio: { context: AudioContext; sound: Promise<AudioBuffer> } | null = null;

function playSound(): void {
  const Context = typeof window === "undefined" ? undefined : window.AudioContext;
  if (!Context) return;
  try {
    if (!audio) {
      const context = new Context();
      const sound = fetch(new URL("sounds/attention.wav", document.baseURI))
        .then((r) => (r.ok ? r.arrayBuffer() : Promise.reject(new Error(`sound not found: ${r.status}`))))
        .then((bytes) => context.decodeAudioData(bytes));
      // A failed load is tried again at the next alert.
      sound.catch(() => (audio = null));
      audio = { context, sound };
    }
    const { context, sound } = audio;
    void context.resume().catch((error) => console.warn("vexlor: the alert sound could not resume:", error));
    sound
      .then((buffer) => {
        const source = context.createBufferSource();
        source.buffer = buffer;
        source.connect(context.destination);
        source.start();
      })
      .catch((error) => console.warn("vexlor: the alert sound could not play:", error));
  } catch (error) {
    // No sound is no reason to miss the rest of the alert.
    console.warn("vexlor: the alert sound could not play:", error);
  }
}

function browserNotify(alert: Alert, open: (agentId: string) => void): void {
  if (typeof Notification === "undefined" || Notification.permission !== "granted") return;
  try {
    const shown = new Notification(alert.title, {
      body: alert.body,
      tag: `vexlor-agent-${alert.agentId}`,
      icon: new URL("favicon.svg", document.baseURI).href,
    });
    shown.onclick = () => {
      window.focus();
      open(alert.agentId);
      shown.close();
    };
  } catch (error) {
    // Some browsers allow notifications only from a service worker; the title and sound still tell.
    console.warn("vexlor: the browser would not show the notification:", error);
  }
}

/** Whether the browser can show notifications and what the user said to them. */
export function browserNotificationPermission(): NotificationPermission | "unsupported" {
  return typeof Notification === "undefined" ? "unsupported" : Notification.permission;
}

/** Asks the browser's leave to show notifications; the answer, or "unsupported". */
export async function askNotificationPermission(): Promise<NotificationPermission | "unsupported"> {
  if (typeof Notification === "undefined") return "unsupported";
  return Notification.requestPermission();
}

/** The page's alerts, with the window's notifications in the window and the browser's elsewhere,
 *  and the Alt+N shortcut. Returns the teardown. */
export function startPageAlerts(
  store: WorkspaceStore,
  commands: Pick<HostCommands, "notify" | "onNotificationClicked">,
  settings: AlertSettingsStore = pageAlertSettings,
): Unlisten {
  void settings.load();
  const open = (agentId: string) => {
    if (store.getState().agents.some((a) => a.id === agentId)) openAgentTerminal(store.dispatch, agentId);
  };
  const desktop = isDesktop();
  const stopAlerts = followAlerts(store, settings, {
    notify: (alert) => {
      if (desktop)
        commands
          .notify({ title: alert.title, body: alert.body, agent: alert.agentId })
          .catch((error) => warnFailed(`show the notification "${alert.title}"`, error));
      else browserNotify(alert, open);
    },
    sound: playSound,
    setTitle: (title) => void (document.title = title),
    viewed: (selected) => viewedAgent(selected),
    now: () => Date.now(),
  });
  const stopClicks = commands.onNotificationClicked((p) => {
    if (p && typeof p.agent === "string") open(p.agent);
  });
  const onKey = (e: KeyboardEvent) => {
    if (!isNextNeedingYouKey(e)) return;
    const { agents, selectedAgentId } = store.getState();
    const next = nextNeedingYou(agents, selectedAgentId);
    // Taken before the terminal sees it, which would otherwise send it to the program.
    e.preventDefault();
    e.stopPropagation();
    if (next) open(next);
  };
  window.addEventListener("keydown", onKey, true);
  return () => {
    stopAlerts();
    stopClicks();
    window.removeEventListener("keydown", onKey, true);
  };
}
