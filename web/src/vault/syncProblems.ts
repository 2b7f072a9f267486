// Reading what git said when a vault could not sync, so that the page can tell the user in a
// sentence: the documents a conflict is in, and whether git could not sign in to the remote.

/** The paths git names in its "CONFLICT (…): …" lines, each once, in the order given. */
export function conflictPaths(message: string | null): string[] {
  if (!message) return [];
  const paths: string[] = [];
  const add = (p: string | undefined) => {
    const path = p?.trim();
    if (path && !paths.includes(path)) paths.push(path);
  };
  for (const line of message.split("\n")) {
    const conflict = /CONFLICT \([^)]*\): (.*)$/.exec(line);
    if (!conflict) continue;
    const text = conflict[1] ?? "";
    const merge = /^Merge conflict in (.+)$/.exec(text);
    if (merge) add(merge[1]);
    // "docs/a.md deleted in … and modified in …", "… added in both", "rename …": the first path.
    else add(/^(\S+)/.exec(text.replace(/^(?:file location|rename \S+ ->|\S+ renamed to)\s*/, ""))?.[1]);
  }
  return paths;
}

// What git and its transports say when the remote refused, or could not ask for, credentials.
const AUTH_FAILURE = [
  /Authentication failed/i,
  /could not read (?:Username|Password)/i,
  /terminal prompts disabled/i,
  /Permission denied \(publickey/i,
  /Invalid username or password/i,
  /The requested URL returned error: 40[13]/i,
];

export const isAuthFailure = (text: string | null): boolean => text !== null && AUTH_FAILURE.some((re) => re.test(text));
