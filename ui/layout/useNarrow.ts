import { useEffect, useState } from "react";
import { NARROW_WIDTH } from "./paneDrag";

const QUERY = `(max-width: ${NARROW_WIDTH}px)`;

/** True while the window is narrow enough for the stacked workspace. */
export function useNarrow(): boolean {
  const [narrow, setNarrow] = useState(() => window.matchMedia(QUERY).matches);
  useEffect(() => {
    const media = window.matchMedia(QUERY);
    const follow = () => setNarrow(media.matches);
    media.addEventListener("change", follow);
    follow();
    return () => media.removeEventListener("change", follow);
  }, []);
  return narrow;
}
