// Start-up work the first screen does not need (the application menu, update checks, deep links,
// the tray's labels) waits until the window has painted that screen: its calls would otherwise
// lengthen the script that draws it and queue beside the vault list's answer. A window that does
// not paint (hidden at start) stops waiting after a moment.
import { useEffect, useState } from "react";

const UNPAINTED_WAIT_MS = 250;

export function useFirstPaintDone(): boolean {
  const [done, setDone] = useState(false);
  useEffect(() => {
    let after: ReturnType<typeof setTimeout> | undefined;
    const finish = () => setDone(true);
    // A frame's callbacks run before it is painted; a task queued from one runs after.
    const frame = requestAnimationFrame(() => {
      after = setTimeout(finish, 0);
    });
    const fallback = setTimeout(finish, UNPAINTED_WAIT_MS);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(after);
      clearTimeout(fallback);
    };
  }, []);
  return done;
}
