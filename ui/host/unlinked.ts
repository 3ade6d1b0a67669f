// The link the page's long-lived objects hold until the composition root (ui/app/composition.tsx)
// links them to the host: every command is refused with a reason, and no event arrives.
import type { HostLink } from "./commands";

export const NOT_LINKED = "the page is not linked to the host yet";

export const unlinked: HostLink = {
  invoke: (cmd) => Promise.reject(`${NOT_LINKED} (${cmd})`),
  listen: (event) => {
    console.warn(`vexlor: ${NOT_LINKED}; nothing will hear ${event}`);
    return () => undefined;
  },
};
