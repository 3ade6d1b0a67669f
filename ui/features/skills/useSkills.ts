import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../../host/bridge";
import type { ProjectSkill, SkillPack } from "../../host/commands";
import { useHost } from "../../state/hostContext";
import { parsePacks, parseProjectSkills } from "../../state/skills";

export interface SkillsState {
  library: SkillPack[];
  project: ProjectSkill[];
  /** false until the first answers arrive. */
  loaded: boolean;
  error: string;
  refresh(): Promise<void>;
}

/** The library and what the project folder holds; answers about an older folder are dropped. */
export function useSkills(root: string): SkillsState {
  const host = useHost();
  const [library, setLibrary] = useState<SkillPack[]>([]);
  const [project, setProject] = useState<ProjectSkill[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [error, setError] = useState("");
  const asked = useRef(root);

  const refresh = useCallback(async () => {
    asked.current = root;
    const [packs, inProject] = await Promise.allSettled([
      host.skillsList(),
      root === "" ? Promise.resolve([]) : host.skillsInProject(root),
    ]);
    if (asked.current !== root) return;
    setLibrary(packs.status === "fulfilled" ? parsePacks(packs.value) : []);
    setProject(inProject.status === "fulfilled" ? parseProjectSkills(inProject.value) : []);
    const failed = [packs, inProject].find((r) => r.status === "rejected");
    setError(failed?.status === "rejected" ? errorText(failed.reason) : "");
    setLoaded(true);
  }, [host, root]);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  return { library, project, loaded, error, refresh };
}
