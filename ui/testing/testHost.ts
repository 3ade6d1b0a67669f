// A stand-in for the bridge in unit tests: records commands, delivers events on demand.
import type { HostLink } from "../host/commands";

export interface TestHost {
  link: HostLink;
  calls: { cmd: string; args: Record<string, unknown> | undefined }[];
  /** Commands answered with this error text. */
  failing: Map<string, string>;
  emit(event: string, payload: unknown): void;
  listened(): string[];
  sent(cmd: string): Record<string, unknown>[];
}

export function testHost(): TestHost {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const host: TestHost = {
    calls: [],
    failing: new Map(),
    link: {
      invoke(cmd, args) {
        host.calls.push({ cmd, args });
        const error = host.failing.get(cmd);
        return error === undefined ? Promise.resolve(null) : Promise.reject(error);
      },
      listen<T>(event: string, callback: (payload: T) => void) {
        const set = handlers.get(event) ?? new Set();
        handlers.set(event, set);
        const cb = callback as (payload: unknown) => void;
        set.add(cb);
        return () => void set.delete(cb);
      },
    },
    emit(event, payload) {
      for (const cb of [...(handlers.get(event) ?? [])]) cb(payload);
    },
    listened: () => [...handlers.entries()].flatMap(([event, set]) => [...set].map(() => event)),
    sent: (cmd) => host.calls.filter((c) => c.cmd === cmd).map((c) => c.args ?? {}),
  };
  return host;
}
