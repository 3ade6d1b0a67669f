import { useEffect, useState } from "react";
import type { ProjectSkill } from "../../host/commands";
import { useHost } from "../../state/hostContext";
import { parseProjectSkills } from "../../state/skills";
import { warnFailed } from "../../host/result";

/** The skills a folder gives its agents, asked again whenever the folder changes; null while
 *  unknown, so an empty answer and a missing one read differently. */
export function useProjectSkills(root: string): ProjectSkill[] | null {
  const host = useHost();
  const [found, setFound] = useState<{ root: string; skills: ProjectSkill[] } | null>(null);
  useEffect(() => {
    if (root === "") return;
    let current = true;
    host.skillsInProject(root).then(
      (answer) => current && setFound({ root, skills: parseProjectSkills(answer) }),
      (error) => {
        // Read as none; the reason is logged.
        warnFailed(`list the skill packs in ${root}`, error);
        if (current) setFound({ root, skills: [] });
      },
    );
    return () => {
      current = false;
    };
  }, [host, root]);
  return found?.root === root ? found.skills : null;
}
