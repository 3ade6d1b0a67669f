import type { Route } from "./shell";

export const ROUTES: readonly Route[] = ["workspace", "swarm", "skills", "settings"];

/** The page named by a location fragment ("#/settings", "#settings"); anything else is the workspace. */
export function parseRoute(hash: string): Route {
  let name = hash.startsWith("#") ? hash.slice(1) : hash;
  if (name.startsWith("/")) name = name.slice(1);
  return (ROUTES as readonly string[]).includes(name) ? (name as Route) : "workspace";
}

export function routeHash(route: Route): string {
  return `#/${route}`;
}
