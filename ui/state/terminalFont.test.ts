import { describe, expect, it } from "vitest";
import { FONT_SIZE_DEFAULT, FONT_SIZE_SETTING, TerminalFontStore, type SizeCache } from "./terminalFont";

/** A host's settings file and a page cache, with what each was told. */
function setup({
  kept,
  cached = null,
  readFails = false,
  refuse = "",
}: {
  kept?: unknown;
  cached?: string | null;
  readFails?: boolean;
  refuse?: string;
}) {
  const settings: Record<string, unknown> = kept === undefined ? {} : { [FONT_SIZE_SETTING]: kept };
  const told: unknown[] = [];
  const cache: SizeCache & { text: string | null } = {
    text: cached,
    read: () => cache.text,
    write: (text) => void (cache.text = text),
  };
  const store = new TerminalFontStore(
    {
      settingsGet: () => (readFails ? Promise.reject("settings.json unreadable") : Promise.resolve({ ...settings })),
      settingsSet: (key, value) => {
        if (refuse) return Promise.reject(refuse);
        told.push(value);
        settings[key] = value;
        return Promise.resolve(null);
      },
    },
    cache,
  );
  return { store, told, cache, settings };
}

describe("terminal font size at start", () => {
  it.each<[string, Parameters<typeof setup>[0], number, unknown[]]>([
    ["the host's size wins over the page's cache", { kept: 16, cached: "14" }, 16, []],
    ["a size out of range is brought into range", { kept: 99 }, 32, []],
    ["a host with no size is given the page's cached one", { cached: "15" }, 15, [15]],
    ["a host with a size that is no number is given the cached one", { kept: "big", cached: "9" }, 9, [9]],
    ["nothing kept anywhere is the default, and the host is told nothing", {}, FONT_SIZE_DEFAULT, []],
    ["a damaged cache is ignored", { cached: "abc" }, FONT_SIZE_DEFAULT, []],
    ["a host that cannot read its settings leaves the cached size", { cached: "18", readFails: true }, 18, []],
  ])("%s", async (_, given, size, told) => {
    const { store, told: sent, cache } = setup(given);
    await store.load();
    expect(store.get()).toBe(size);
    expect(sent).toEqual(told);
    if (size !== FONT_SIZE_DEFAULT) expect(cache.text).toBe(String(size));
  });

  it("shows the cached size before the host answers", () => {
    expect(setup({ kept: 20, cached: "14" }).store.get()).toBe(14);
  });

  it("keeps a change made while the host's answer was on its way", async () => {
    const { store, settings } = setup({ kept: 20 });
    const loading = store.load();
    await store.change(11);
    await loading;
    expect(store.get()).toBe(11);
    expect(settings[FONT_SIZE_SETTING]).toBe(11);
  });
});

describe("terminal font size changes", () => {
  it("applies at once, tells every terminal and has the host and the cache keep it", async () => {
    const { store, told, cache } = setup({ kept: 12.5 });
    await store.load();
    const heard: number[] = [];
    store.subscribe((size) => heard.push(size));
    const change = store.change(14);
    expect(store.get()).toBe(14);
    await change;
    expect([heard, told, cache.text]).toEqual([[14], [14], "14"]);
    await store.change(14);
    expect(told).toEqual([14]);
  });

  it("goes back and says why when the host refuses to keep it", async () => {
    const { store, cache } = setup({ kept: 13, refuse: "settings.json is read-only" });
    await store.load();
    const heard: number[] = [];
    store.subscribe((size) => heard.push(size));
    await expect(store.change(20)).rejects.toBe("settings.json is read-only");
    expect([store.get(), cache.text, heard]).toEqual([13, "13", [20, 13]]);
  });

  it("leaves a later change in place when an earlier one is refused after it", async () => {
    let refuseFirst: (reason: string) => void = () => undefined;
    let calls = 0;
    const store = new TerminalFontStore(
      {
        settingsGet: () => Promise.resolve({}),
        settingsSet: () => (++calls === 1 ? new Promise((_, reject) => (refuseFirst = reject)) : Promise.resolve(null)),
      },
      { read: () => null, write: () => undefined },
    );
    const first = store.change(15);
    await store.change(16);
    refuseFirst("busy");
    await expect(first).rejects.toBe("busy");
    expect(store.get()).toBe(16);
  });
});
