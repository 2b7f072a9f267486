// What the page says when a clone fails, and where a finished clone leaves the user.
import type { AppRoute } from "../routing/route";

export interface CloneTexts {
  refusedUrl(url: string): string;
  cloneFailed(what: string): string;
}

export interface CloneProblem {
  /** One sentence in the user's language. */
  sentence: string;
  /** What the native side or git said, shown behind "Details"; null when the sentence is it. */
  details: string | null;
}

const REFUSED_URL = "unsupported repository url: ";

export function cloneProblem(t: CloneTexts, what: string, error: string): CloneProblem {
  if (error.startsWith(REFUSED_URL)) return { sentence: t.refusedUrl(error.slice(REFUSED_URL.length)), details: error };
  if (error.startsWith("git: ")) return { sentence: t.cloneFailed(what), details: error.slice("git: ".length) };
  // The native side's other refusals (a vault name, a vault that already exists) are sentences.
  return { sentence: error, details: null };
}

/**
 * A clone that finishes shows its vault unless the user is reading a document, whom it leaves
 * where they are with a note instead.
 */
export const showsClonedVault = (route: AppRoute): boolean => route.view !== "docs" || route.path === null;
