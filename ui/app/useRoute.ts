import { useEffect, useState } from "react";
import type { Route } from "../state/shell";
import { parseRoute } from "../state/routes";

/** The page named by the location's fragment, following every change of it (also from outside). */
export function useRoute(): Route {
  const [route, setRoute] = useState(() => parseRoute(window.location.hash));
  useEffect(() => {
    const follow = () => setRoute(parseRoute(window.location.hash));
    window.addEventListener("hashchange", follow);
    follow();
    return () => window.removeEventListener("hashchange", follow);
  }, []);
  return route;
}
