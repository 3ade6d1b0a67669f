import { useEffect, useState } from "react";

export const CLOCK_MS = 1000;

/** The current time, renewed every second, for the relative times ("5s ago") a view shows. */
export function useClock(): number {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), CLOCK_MS);
    return () => clearInterval(timer);
  }, []);
  return now;
}
