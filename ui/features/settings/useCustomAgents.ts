// The custom agents as the host keeps them: read once, and changed only once the host, which
// checks them, has kept the new list; the agent tools are then looked for again.
import { useEffect, useState } from "react";
import { errorText } from "../../host/bridge";
import type { CustomAgent } from "../../host/commands";
import { logFailure } from "../../host/result";
import { useHost } from "../../state/hostContext";
import { useDispatch } from "../../state/store";
import { CUSTOM_AGENTS_KEY, customAgentsFrom } from "./customAgents";

export interface CustomAgents {
  /** Null until the host answered. */
  agents: CustomAgent[] | null;
  error: string;
  setError(text: string): void;
  saving: boolean;
  /** Whether the host kept the list; when not, `error` says why. */
  keep(next: CustomAgent[]): Promise<boolean>;
}

export function useCustomAgents(): CustomAgents {
  const host = useHost();
  const dispatch = useDispatch();
  const [agents, setAgents] = useState<CustomAgent[] | null>(null);
  const [error, setError] = useState("");
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    let live = true;
    host.settingsGet().then(
      (settings) => live && setAgents(customAgentsFrom(settings)),
      (e) => live && setError(`Could not read the custom agents: ${errorText(e)}`),
    );
    return () => {
      live = false;
    };
  }, [host]);

  const keep = async (next: CustomAgent[]): Promise<boolean> => {
    setSaving(true);
    setError("");
    try {
      await host.settingsSet(CUSTOM_AGENTS_KEY, next);
    } catch (e) {
      setError(errorText(e));
      return false;
    } finally {
      setSaving(false);
    }
    setAgents(next);
    host
      .detectClis()
      .then(
        (answer) => dispatch({ type: "setClis", clis: answer }),
        logFailure("look for the agent tools after saving the custom agents"),
      );
    return true;
  };

  return { agents, error, setError, saving, keep };
}
