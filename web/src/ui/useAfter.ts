// A wait that shows its spinner only once it has lasted a moment. A spinner's first frame takes
// the engine long to draw, and the frame after waits for it: a document read in a few
// milliseconds would otherwise be drawn a hundred milliseconds or more late.
import { useEffect, useState } from "react";

/** True once `waiting` has held for `ms` milliseconds without a break. */
export function useAfter(waiting: boolean, ms: number): boolean {
  const [late, setLate] = useState(false);
  useEffect(() => {
    setLate(false);
    if (!waiting) return;
    const timer = setTimeout(() => setLate(true), ms);
    return () => clearTimeout(timer);
  }, [waiting, ms]);
  return waiting && late;
}
